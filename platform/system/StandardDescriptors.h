#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that the process was started without, so
// that none of the host's own files (the main queue's wake-up descriptor, an events file) takes
// its place and is read or written as the standard stream. Call before anything opens a file.
void openMissingStandardDescriptors();
