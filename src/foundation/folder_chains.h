#pragma once
// The folders the launchers work in, each chain spelled here once: its known
// root (given by the caller, who knows how to find it) and the levels below,
// with what each level is. HeldFolders::open opens a chain, and the held
// chain's pathOf() gives the path handed on to another program.

#include <string>

#include "foundation/held_folders.h"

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
