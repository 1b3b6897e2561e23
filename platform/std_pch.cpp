// The object that carries the precompiled standard headers every C++ target reuses.
