// Points the POSIX platform's registry at a settings file with given text
// for the life of the object, and puts the previous setting back after.
#pragma once

#include <cstdlib>
#include <string>

#include "support/savers.h"

struct RegistryFile {
  std::string path;
  std::string previous;
  bool hadPrevious;
  explicit RegistryFile(const std::string &text) {
    path = WriteTempFile(Bytes(text.begin(), text.end()), "registry");
    const char *old = std::getenv("KVA_REGISTRY");
    hadPrevious = old != nullptr;
    if (old) previous = old;
    setenv("KVA_REGISTRY", path.c_str(), 1);
  }
  ~RegistryFile() {
    if (hadPrevious) setenv("KVA_REGISTRY", previous.c_str(), 1);
    else unsetenv("KVA_REGISTRY");
    RemoveTempFile(path);
  }
};
