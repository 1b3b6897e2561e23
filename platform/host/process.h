// The process as the launcher sees it: its environment, the real path of its executable and
// its working directory, read here and handed to the machine (or an archiver) as values.
#pragma once
#include "platform/host/host_only.h"

#include <string>
#include <vector>

namespace vpc {

std::vector<std::string> process_environment();  // NAME=value, as the process got it
std::string process_executable_path();           // empty when it cannot be read
std::string process_working_directory();         // empty when it cannot be read

}  // namespace vpc
