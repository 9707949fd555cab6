// Creating a file that must not exist yet, so that a log is never written over another.
#ifndef QUORVANE_STATION_NEW_FILE_H
#define QUORVANE_STATION_NEW_FILE_H

#include <cstdio>
#include <string>

// The new file at path, open for writing text, or null with the system's text in error (and
// alreadyThere set when a file of that name exists).
std::FILE* create_new_file(const std::string& path, bool& alreadyThere, std::string& error);

#endif
