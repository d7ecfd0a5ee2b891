#pragma once
// "<the program's file name>.local" beside the program: a file or folder that
// makes Windows' loader take libraries, and side-by-side assemblies such as
// common controls, from the program's own folder first.

// Whether such a file or folder stands beside this program. True after an
// ERROR log line that names it, also when its absence cannot be shown (an
// attribute query that fails for another reason than a missing name, or no
// path of the program at all): the caller stops before it loads any library
// that is not loaded yet. False, with nothing logged, when there is none.
// Loads no library itself, its log line included; never throws.
bool ProgramHasLocalRedirection();
