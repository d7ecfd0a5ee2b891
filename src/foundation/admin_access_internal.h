#pragma once
// Seam of the owner and access-list judgement for tests: the system query
// whose answers Wine gives unlike Windows.

#include <windows.h>
#include <accctrl.h>

#include <functional>

namespace admin_access_internal {

// Stands in for GetSecurityInfo(object, type, OWNER and DACL information):
// answers ERROR_SUCCESS and a descriptor that the caller frees with
// LocalFree, or an error code. Wine keeps no access lists and reports every
// file and folder as owned by its user, so tests answer the descriptor of
// their case here. nullptr puts the real query back.
using SecurityQuery = std::function<DWORD(HANDLE object, SE_OBJECT_TYPE type, PSECURITY_DESCRIPTOR* descriptor)>;
void setSecurityQueryForTesting(SecurityQuery query);

}  // namespace admin_access_internal
