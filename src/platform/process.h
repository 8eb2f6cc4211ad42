// What the process needs of its host before anything else runs.
#pragma once

namespace kaplor::platform {

// Opens standard input, output and error to the null device where they are
// closed, so that no file the program opens can take their place (and be
// read as keys or written as the screen); ignores the file-size signal, so
// that a file-size limit is a failed write, reported as a full disk.
void PrepareProcess();

}  // namespace kaplor::platform
