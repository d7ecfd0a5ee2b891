#pragma once
// Named events and sections that an elevated launcher makes new for the
// Administrators group, under fixed names of the session that the package's
// custom actions open by name.
//
// Any program of the session can take such a name first: make an object
// there, or put a symbolic link there that leads to an event or section of
// another elevated program or of SYSTEM. A create at a taken name opens
// whatever stands there, and an object reached through a link carries its
// own maker's owner and list, so nothing read from it tells it from one of
// our own. Only an object that the call itself made is ours.

#include <windows.h>

#include <string>

#include "foundation/handle_release.h"

enum class AdministratorsObjectKind {
    // A manual-reset event, made not set.
    Event,
    // A section of page-file memory, PAGE_READWRITE, its pages committed.
    Section,
};

// What CreateAdministratorsObject made, or the one failure that left nothing.
struct AdministratorsObject {
    // The new object; empty on failure.
    ScopedWin32Handle handle;
    // ERROR_SUCCESS when made. ERROR_ALREADY_EXISTS when something stood at
    // the name already (an object, or a link that leads to one): another
    // program made it first, and it was closed again untouched. Else the
    // error of call: ERROR_INVALID_OWNER for a token that may not name
    // Administrators as owner, ERROR_ACCESS_DENIED when what stands at the
    // name denies us, ERROR_INVALID_HANDLE when it is another kind of object.
    DWORD error = ERROR_SUCCESS;
    // The call that made or refused it, with the name: "CreateEventA(<name>)",
    // "CreateFileMappingA(<name>)", or the conversion of the security.
    std::string call;

    bool made() const { return handle.get() != nullptr; }
    // The failure as its one log line or error text:
    // "<call>: another program made the object first" for
    // ERROR_ALREADY_EXISTS, else "<call> failed with system error ..."
    // (formatFailure). Empty when made.
    std::string failure() const;
};

// Makes the object of kind at name (not null), with kAdministratorsObjectSddl
// as its security, so that only SYSTEM and Administrators can set or write
// it and a reader can tell it by its owner. size is a section's size in
// bytes (not 0; high size 0); an event takes none. Refuses an object that
// existed already, whoever owns it.
AdministratorsObject CreateAdministratorsObject(AdministratorsObjectKind kind, const char* name, DWORD size = 0);
