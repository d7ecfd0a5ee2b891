#pragma once
// The four cabinets that the kit package expects beside itself. A worker
// thread writes them out of the program's resources while msiexec already
// runs, holds them until msiexec has ended, and sets a named event for the
// package's side.

#include <windows.h>

#include <cstddef>
#include <string>

#include "foundation/handle_release.h"
#include "foundation/held_file.h"
#include "launcher/msi_package.h"

// "BraskVindelCabExtractWaitEvent": manual reset, created not signalled.
extern const char kCabExtractEventName[];

struct KitCabinet {
    const char* prefix;  // file name prefix
    const char* type;    // resource type
    int id;              // resource id
};

// The cabinets in the order they are written: ss (TOLVA_CAB9, 110),
// st (TOLVA_CAB10, 111), sj (TOLVA_CAB7, 108), sz (TOLVA_CAB11, 112).
extern const KitCabinet kKitCabinets[4];

// "<prefix><major><minor><micro><update>0.cab" of version
// ("ss" and "9.1.4_12" give "ss914120.cab").
std::string GetCabinetFileName(const char* prefix, const char* version);

// The package folder "<user data>\Brask\Tolva\vindel<version>[_x64]",
// without a trailing backslash; empty when the user data folder is unknown.
// Its levels are opened as OpenPackageFolder opens them (made when missing,
// a link never followed) and handed out held in *folder when given.
std::string GetKitPackageFolder(bool is64Bit, PackageFolder* folder = nullptr);

// Makes the event new for Administrators (CreateAdministratorsObject: a
// program of the user cannot make an object that Administrators own, so the
// package can tell this event from one that another program made first
// under its name): manual reset, not signalled. Answers the handle, or null
// when it cannot be made so (a token that may not name Administrators as
// owner) or something stood at its name already (a program of the session
// made it first, or a link there leads to another program's event, which
// could be set at will), logged once as CreateAdministratorsObject words
// it ("CreateEventA(BraskVindelCabExtractWaitEvent): another program made
// the object first"); nothing is open then.
HANDLE CreateCabExtractEvent();

// Writes the four cabinets into the package folder of this system, in the
// order above (each created new, never through a link at its name), and
// holds each one written in held (HeldFile: its bytes checked through the
// held handle, and its path checked to name it). A missing resource or a
// cabinet that cannot be written, held or checked is logged and skipped, so
// the run goes on. Only when all four are written, held and checked is the
// event set: a cabinet missing from the folder could be put there by any
// program of the user, and the package, which waits for the event, must then
// never be told to read it. A null event is never set, nor is the event
// without held (nothing would keep the cabinets as written). Answers the
// number of cabinets written.
int ExtractCabinets(HMODULE module, HANDLE event, HeldFiles* held);

// The cabinets of one kit install: the event, the thread that writes the
// cabinets, and their holds, which last until the install has ended.
class CabinetExtraction {
public:
    explicit CabinetExtraction(HMODULE module) : module_(module) {}
    // finish().
    ~CabinetExtraction();
    CabinetExtraction(const CabinetExtraction&) = delete;
    CabinetExtraction& operator=(const CabinetExtraction&) = delete;

    // CreateCabExtractEvent. False when it failed: nothing may then be
    // written for the package, and the install must not run.
    bool createEvent();
    // Starts the thread (ExtractCabsThreadProc); when no thread can be made,
    // writes the cabinets on this one. The event must have been made.
    void start();
    // Waits for the thread, then releases the cabinets and closes the event.
    // Called once msiexec has ended; a second call does nothing.
    void finish();

    HMODULE module() const { return module_; }
    HANDLE event() const { return event_.get(); }
    HeldFiles& cabinets() { return cabinets_; }

private:
    HMODULE module_;
    ScopedWin32Handle event_;
    ScopedWin32Handle thread_;
    HeldFiles cabinets_;
};

// Thread routine around ExtractCabinets (parameter: the CabinetExtraction);
// exit code 1.
DWORD WINAPI ExtractCabsThreadProc(LPVOID extraction);
