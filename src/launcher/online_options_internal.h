#pragma once
// Parts of the options document handling that tests drive directly.

#include <cstddef>
#include <cstdint>
#include <string>

class HeldFile;

namespace online_options_internal {

constexpr size_t kCountryLookupCapacity = 256;

// ParseOptionsXml for the given language code instead of the preferred one.
int ParseOptionsXmlFor(const std::string& langCode, const char* documentText, char* options,
                       size_t capacity, char* postStatusUrl, char* countryLookupUrl,
                       char* imageBaseUrl);

// The document's address: the vendor value InstallerXmlURL when set, else
// <download server>/update/<familyVersion>/<fullVersion>.xml.
std::string OptionsDocumentUrl(const std::string& familyVersion, const std::string& fullVersion);

// "<imageBaseUrl>/Tolva3BillDevices_<langCode>.jpg".
std::string WelcomeImageUrl(const std::string& imageBaseUrl, const std::string& langCode);
// "<userDataDir>\Brask\Tolva\kessa<runtimeVersion>\Tolva3BillDevices.jpg".
std::string WelcomeImagePath(const std::string& userDataDir, const std::string& runtimeVersion);

// The most the welcome image may weigh: far above the image itself (a few
// kilobytes), far below what would fill the user's disk.
constexpr uint64_t kWelcomeImageMaxBytes = 1048576;

// Whether the image may be fetched from address, a redirect's target
// included: https only, and a host of the maker's sites (IsTrustedUrl).
bool IsAllowedImageUrl(const std::string& address);

// Downloads the image (into memory) and writes it new at its name in
// "<userDataDir>\Brask\Tolva\kessa<version>" (the folders made, each a real
// folder, held: HeldFolders), then keeps the image found there only when its
// SHA-256 digest equals expectedDigest (64 lower-case hex digits); otherwise
// the file is removed as that entry itself. The file is held (HeldFile)
// before its digest is taken through the held handle; a kept image goes on
// being held, with its folders, in *held (when given), which is untouched
// otherwise. Without an address only what is there is checked, and no folder
// is made. Answers whether the image is kept. An address that
// IsAllowedImageUrl refuses is not downloaded, and a download past
// kWelcomeImageMaxBytes is stopped and dropped.
bool DownloadWelcomeImage(const std::string& remoteUrl, const std::string& userDataDir,
                          const char* expectedDigest, HeldFile* held = nullptr);

}  // namespace online_options_internal
