// The three archiver command builders: LHA, ARJ and the PKZIP family. Each composes its
// command texts from the run settings and runs them through `run_command`.
#pragma once
#include <string>

#include "zembra/state.h"

namespace zembra {

// Switch strings, built once per run.
std::string lha_switches(const State& st);
std::string arj_switches(const State& st);
std::string pkzip_switches(const State& st);

void lha_builder(State& st);
void arj_builder(State& st);
void pkzip_builder(State& st);

}  // namespace zembra
