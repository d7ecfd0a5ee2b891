#pragma once
// Who may change an object: the owner and access-list judgement that tells
// the administrators' own files and folders from everyone else's, and the
// protected access lists the launchers give what they make in machine-wide
// places.
//
// Both launchers run elevated and read files in places that other users can
// write first (folders under ProgramData). Such a file steers an elevated
// run only while nobody but administrators can have written it; the
// judgement is made through a handle to the very object, never by its name.
// Named kernel objects are not judged so: a link at their name leads to
// another program's object with its own owner and list
// (administrators_objects.h).

#include <windows.h>
#include <accctrl.h>

// Whether sid is Administrators (S-1-5-32-544), LocalSystem (S-1-5-18) or
// TrustedInstaller (S-1-5-80-956008885-...). False for a null or invalid SID.
bool IsAdministrativeSid(PSID sid);

// Which rights count as changing an object.
enum class ChangeReach {
    // A file: its data (write, append), its attributes
    // (a folder's attributes make it a mount point), its access list or
    // owner, its name (delete).
    Object,
    // A folder whose entries are used: as Object, and adding, deleting or
    // renaming entries in it.
    Folder,
    // A folder further up the path: deleting or renaming what is inside, the
    // folder itself, its access list or owner. Adding entries reaches nothing
    // that is already there, and a folder with something in it cannot be
    // made a mount point.
    AncestorFolder,
};

// What a security descriptor says of an object.
struct ChangeJudgement {
    // Its owner is Administrators, SYSTEM or TrustedInstaller.
    bool ownedByAdministrators = false;
    // No entry of its access list that applies to the object itself allows
    // anyone else a right that the reach counts.
    bool closedToOthers = false;

    bool administratorsOnly() const { return ownedByAdministrators && closedToOthers; }
};

// Judges the descriptor for reach: rights count also through GENERIC_WRITE
// or GENERIC_ALL; a missing or NULL access list allows everyone everything;
// an entry meant only for objects made inside (inherit-only) does not apply.
// A null or invalid descriptor is neither owned nor closed.
ChangeJudgement JudgeChanges(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach);

// True when the descriptor's owner is Administrators, SYSTEM or
// TrustedInstaller and no one else is allowed a right that reach counts. An
// owner may always change the access list, so an owner outside the three
// fails whatever the list says.
bool OnlyAdministratorsCanChange(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach);

// Reads the owner and access list of the object through its handle (which
// needs READ_CONTROL) and judges them as JudgeChanges does. Answers
// ERROR_SUCCESS and *judgement, or the error of the query with *judgement
// untouched.
DWORD JudgeObjectChanges(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, ChangeJudgement* judgement);

// JudgeObjectChanges, answered as one verdict: false also when the owner and
// list cannot be read (logged at ERROR with what), since an owner may always
// read them.
bool OnlyAdministratorsCanChangeObject(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, const char* what);

// ---- Protected access lists

// Folders the launchers make under ProgramData: owned by Administrators;
// full control for Administrators and SYSTEM, read and execute for Users,
// inherited by what is inside (so users can still read the settings file);
// protected, so nothing comes from ProgramData's own list, which lets every
// user create files and folders. The owner is named because without it the
// local policy "Default owner for objects created by members of the
// Administrators group" decides, and where it makes the creating user the
// owner, the next run judges the folder someone else's. Only a token that
// holds Administrators as an owner group (an elevated administrator's, or
// LocalSystem's) may make an object with this owner; any other gets
// ERROR_INVALID_OWNER from the create.
extern const char kProtectedFolderSddl[];

// The access list of kProtectedFolderSddl alone, without an owner: what is
// set on a folder that keeps the owner it has, and what a folder is made with
// by a token that may not name Administrators as its owner.
extern const char kProtectedFolderListSddl[];

// A kernel object owned by the Administrators group: full access for SYSTEM
// and Administrators, for everyone else only waiting on it and reading its
// security. A program of the user cannot make an object that Administrators
// own, so a reader can tell such an object from one that another program
// of the user made first under its name. What the launchers make with it,
// they make new (CreateAdministratorsObject).
extern const char kAdministratorsObjectSddl[];

// A security descriptor made from its SDDL text, freed once with the object.
class SecurityDescriptor {
public:
    // Converts sddl; on failure the object is empty and error() tells why.
    explicit SecurityDescriptor(const char* sddl);
    ~SecurityDescriptor();
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    bool valid() const { return descriptor_ != nullptr; }
    // ERROR_SUCCESS, or the error of the conversion.
    DWORD error() const { return error_; }
    // The descriptor itself; null when empty.
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }
    // Attributes that give a new object this descriptor (not inheritable);
    // null when empty.
    SECURITY_ATTRIBUTES* attributes() { return valid() ? &attributes_ : nullptr; }
    // The descriptor's access list; null when empty or without one.
    PACL dacl() const;

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_ = {};
    DWORD error_ = ERROR_SUCCESS;
};
