#pragma once
// The folders the launchers work in, each chain spelled here once: its known
// root (given by the caller, who knows how to find it) and the levels below,
// with what each level is. OpenFolderChain opens a chain and logs why it
// could not, and the held chain's pathOf() gives the path handed on to
// another program.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/held_folders.h"

// Whether OpenFolderChain logs a folder of the chain that is not there.
enum class MissingFolder {
    Logged,
    // ERROR_PATH_NOT_FOUND or ERROR_FILE_NOT_FOUND is answered without a log
    // line: for a caller that only looks for what an earlier run left.
    Quiet,
};

// A chain opened by OpenFolderChain: the held folders, or why there are none.
struct OpenedFolderChain {
    std::shared_ptr<HeldFolders> held;  // null on failure
    DWORD error = ERROR_PATH_NOT_FOUND;
};

// Opens chain as HeldFolders::open does in mode; a chain without a root (a
// folder the system did not give) answers ERROR_PATH_NOT_FOUND without an
// open. On failure .held is null, .error the Windows error, and one line
// "Opening the folder <path of the level that failed> failed with <system
// error>" is logged at ERROR under function with the caller's file and line
// (none for a missing folder when missing is Quiet). Logs nothing on success.
OpenedFolderChain OpenFolderChain(const FolderChain& chain, HeldFolders::Mode mode, const char* function,
                                  MissingFolder missing = MissingFolder::Logged, const char* file = __builtin_FILE(),
                                  uint32_t line = __builtin_LINE());

// "<user data>\Brask\Tolva": the installation lock's folder.
FolderChain LockFolderChain(const std::string& userData);

// "<user data>\Brask\Tolva\<kind><version>" (+ "_x64" for a 64-bit
// package): a launcher's package folder, which the kit's cabinets share.
FolderChain PackageFolderChain(const std::string& userData, const std::string& kind, const std::string& version,
                               bool is64Bit);

// "<user data>\Brask\Tolva\kessa<version>": the welcome image's folder.
FolderChain ImageFolderChain(const std::string& userData, const std::string& version);

// "<user data>\Quorvane\Tolva\AU": the auto-update package's folder.
FolderChain AutoUpdateFolderChain(const std::string& userData);

// "<common application data>\Quorvane\Tolva": the runtime settings file's
// folder. Quorvane may be shared with other programs of the maker, so one
// found keeps its list; Tolva is the launchers' alone.
FolderChain RuntimeSettingsFolderChain(const std::string& commonAppData);

// "<common application data>\Quorvane\tmpinstall": the folder of the shortcut
// that starts a program as the desktop user, made fresh when anyone but the
// administrators owns it.
FolderChain ShortcutFolderChain(const std::string& commonAppData);

// "<home>\bin" of an installed runtime: the folder its deployment library
// and the C runtime it needs are loaded from. The chain starts at the home's
// local volume root; the folders above the home (the root among them, unless
// it is the home: rootIsHome) are judged as AboveInstalledHome, the home and
// bin as InstalledHome. A home that is not a path on a drive
// ("\\server\share\...") keeps it whole as the root, which
// HeldFolders::open then refuses.
FolderChain DeployLibraryFolderChain(const std::string& home);

// "<home>" of an installed kit, where its package leaves the runtime
// installer: judged as DeployLibraryFolderChain judges a home.
FolderChain KitHomeFolderChain(const std::string& home);
