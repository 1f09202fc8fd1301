// What the fuzz targets share: a scratch folder of this process for the files an input is written
// to, and a quiet log (a target's inputs are mostly refused, each with a log line).
//
// A target is one fuzz_<name>.cpp defining LLVMFuzzerTestOneInput (and, when it needs set-up,
// LLVMFuzzerInitialize); its seed inputs live in corpus/<name>/. The same file builds into a
// libFuzzer program (make fuzz) and into a replay program that runs every corpus input once as a
// test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace pw::fuzz {

// A folder of this process, made on first use and removed at exit.
const std::filesystem::path& ScratchFolder();
// The folder `name` of the scratch folder, emptied of what an earlier input left there.
std::filesystem::path FreshFolder(const std::string& name);
// Writes the bytes to `path` (its folder is made), replacing what was there.
void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size);
// Sends the log nowhere; PIECEWISE_FUZZ_LOG=1 in the environment keeps it on stderr.
void QuietLog();

}  // namespace pw::fuzz
