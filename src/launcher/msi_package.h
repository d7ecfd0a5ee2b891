#pragma once
// Finding msiexec.exe, writing the package out of the program's resources,
// the target-folder property and one Windows Installer run.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/folder_chains.h"

class HeldFile;

// The folder a package is written to: real folders below the user data
// folder, held (HeldFolders) from their opening until the package's last
// reader is done; or, when they could not be made or held, why not.
using PackageFolder = OpenedFolderChain;

// Opens the chain (PackageFolderChain: folders of the user's, made when
// missing, a link there never followed) as OpenFolderChain does. On failure
// .held is null and .error tells why (logged at ERROR under function, with
// the path of the level that failed).
PackageFolder OpenPackageFolder(const FolderChain& chain, const char* function);

// Fills buffer (capacity bytes) with the full path of msiexec.exe: on XP and
// 2003 servers the system folder's, else the Installer's "InstallerLocation"
// + "\msiexec.exe". Returns 1, or 0 (buffer emptied) when the value cannot
// be read or the path does not fit.
int GetMsiexecPath(char* buffer, size_t capacity);

// Opens the package folder "<user data>\Brask\Tolva\<kind><version>[_x64]"
// level by level (OpenPackageFolder) into *folder (when given; else the
// folders are made and let go) and writes "<folder>\<kind><version>.msi"
// into buffer (MAX_PATH bytes). False (buffer emptied, the reason logged at
// ERROR) when the user data folder is not found or the path does not fit;
// a folder that cannot be made or held is left to the later file creation,
// which fails with its error.
bool GetMsiFilePath(char* buffer, bool is64Bit, PackageFolder* folder = nullptr);

// The package's file name in its folder: "<kind><version>.msi".
std::string GetMsiFileName();

// Writes resource id of type from module byte-exact to the file name in
// folder, in chunks of at most 8192 bytes. Whatever stood at the name is
// removed as that entry itself and the file created new
// (HeldFolders::createFile): nothing is written through a link. Returns 1,
// or 0 when the resource is missing. Any file failure (a folder that could
// not be made or held among them) shows the fatal box and ends the process
// with the Windows error. With held, the written file is then held
// (HeldFile: read-only, shared for reading only, with its folders) until the
// caller releases it, after its reader (msiexec) has ended; it is held only
// once its bytes, read back through the held handle, are the resource's. A
// file that cannot be held (another program has it open for writing:
// ERROR_SHARING_VIOLATION; a link put at its name: ERROR_CANT_ACCESS_FILE)
// or that changed after the write (ERROR_FILE_INVALID) is a file failure like
// any other; *held is left untouched on every failure.
int ExtractResourceToFile(HMODULE module, int id, const char* type, const PackageFolder& folder, const char* name,
                          HeldFile* held = nullptr);

// The same without ending the process: 1 written, 0 resource missing, -1 a
// file failure (logged; nothing that failed its check stays behind). For
// files written after the runtime is installed, when the run must go on.
int TryExtractResourceToFile(HMODULE module, int id, const char* type, const PackageFolder& folder,
                             const char* name, HeldFile* held = nullptr);

// Right before msiexec opens a held package (or cabinet) by its path: true
// when the path names the held file (HeldFile::checkPath); otherwise the
// mismatch is logged as a file changed after its write and the answer is
// false.
bool PackagePathNamesHeldFile(const HeldFile& package);

// PackagePathNamesHeldFile, or else the fatal box of a package changed after
// its write ("Installer : Wrapper.WriteFile (In small chunks) ", the Windows
// error) and the end of the process.
void EnsurePackagePathNamesHeldFile(const HeldFile& package);

// Logs "<text> failed with error <code>: <system text>" at ERROR, shows it
// in a box captioned "Error" unless the run is silent, and ends the process
// with the last error.
[[noreturn]] void ShowWin32ErrorAndExit(const char* text);

// Appends " INSTALLDIR=<folder> " (the folder as it stands when it is
// already quoted: at least two characters, a quote first and last) or
// " INSTALLDIR=\"<folder>\" " to commandLine. Returns true, also for a null
// folder (nothing to add); false, with the line unchanged and a log line,
// when the property does not fit in capacity: a cut would end the line
// inside the quoted folder.
bool AppendInstallDirProperty(char* commandLine, size_t capacity, const char* folder);

// Removes the Policy value "PostStatusUrl", runs msiexec with the whole
// command line (which starts with the quoted msiexec path) while dispatching
// window messages, and answers its exit code (1627 when it cannot start).
int RunMsiInstall(const char* msiexecPath, const char* commandLine);
