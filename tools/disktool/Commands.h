#pragma once
// The disk tool's commands, as the command line names them. Each returns the exit
// status: 0 done, 1 something is wrong, 2 the command line is wrong.

#include <string>
#include <vector>

int runDiskTool(const std::vector<std::string>& args);

int checkCommand(const std::string& dir);
int durationsCommand(const std::string& dir, bool write);
int newCommand(const std::string& musicDir, const std::string& outDir, const std::string& title,
               const std::string& version, const std::string& date);
