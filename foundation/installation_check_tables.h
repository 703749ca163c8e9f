/*
 * Describes a complete installation as constant tables and gathers them, with the version bounds,
 * in one structure. The rows hold only string literals and flags, and the arrays are inline
 * constexpr, so the program has one copy of each however many sources include the header.
 * CInstallationCheckTables does not copy the rows: its spans view the arrays, so a row added to an
 * array reaches whoever walks the span, with no count to keep in step. Nothing here opens a file
 * or reads the registry.
 */
#pragma once
// The fixed lists of the installation check: the files of each edition with
// their version bounds and whether they must be present, and the class
// registrations of the COM edition. Constant data, in place before main runs.

#include <span>

#include "foundation/version_check.h"

namespace QOR {

// A file of an installation. ranged: its version must lie within the library's
// bounds; otherwise it is not examined.
struct CInstallationFileRow {
    // A bare file name without a directory, so the place to look has to come from whoever reads
    // the row.
    const char* fileName;
    const char* description;
    bool ranged;
    // Independent of ranged, and all four combinations occur: OLEAUT32.DLL is only required,
    // QORExi50.dll only ranged, QORUti50.dll both, and cv099.dll neither.
    bool required;
};

// A class registration: the class's ProgID key under the classes root, whose
// default value must be the class id (registry form, upper-case digits).
struct CInstallationClassRow {
    // Starts with a backslash, so it can follow the name of a root directly, and ends in the CLSID
    // subkey, where COM keeps the class id of a ProgID.
    const char* classKey;
    // The braces are part of the text, as they are in the registry value it stands for.
    const char* classId;
};

// The two system libraries come first and carry no version bounds. Of the library's own files here
// only QORUti50.dll must be present, since the other objects need it.
inline constexpr CInstallationFileRow kComDllRows[] = {
    {"OLEPRO32.DLL", "Placeholder for old DLL", false, true},
    {"OLEAUT32.DLL", "Central automation DLL", false, true},
    {"QORExi50.dll", "QORExif Exif processing objects COM interface", true, false},
    {"QORImE50.dll", "QORImageEdit and QORAdvancedImgProc image processing core objects COM interface", true, false},
    {"QORUti50.dll", "QORUtils General purpose objects required by all other objects COM interface", true, true},
    {"QORVec50.dll", "QORVector Vector data processing objects COM interface", true, false},
    {"QORTwa50.dll", "QORTwain Twain processing object COM interface", true, false},
    {"QORITh50.dll", "QORThumbnail viewer objects COM interface", true, false},
    {"QORVie50.dll", "QORView main viewer objects COM interface", true, false},
    {"QORWeb50.dll", "QORWebRequest http and ftp web access COM interface", true, false},
    // "analaysis" is the text the reports have always shown.
    {"QORVeA50.dll", "QORVectorAnalysis Vector data analaysis COM interface", true, false},
    {"QORGeo50.dll", "QORGeo Geodata components COM interface", true, false},
};

// Two rows are required: the helper library, which has no version bounds, and QORUtiAP50.dll,
// which has them.
inline constexpr CInstallationFileRow kDllInterfaceRows[] = {
    {"QORDllAP10.dll", "General dll helper functions", false, true},
    {"QORExiAP50.dll", "QORExif Exif processing objects DLL interface", true, false},
    {"QORImEAP50.dll", "QORImageEdit and QORAdvancedImgProc image processing core objects DLL interface", true, false},
    {"QORThuAP50.dll", "QORThumbnail Thumbnail viewer DLL interface", true, false},
    {"QORTwaAP50.dll", "QORTwain Twain processing object DLL interface", true, false},
    {"QORUtiAP50.dll", "QORUtils General purpose objects required by all other objects DLL interface", true, true},
    {"QORVecAP50.dll", "QORVector Vector data processing objects DLL interface", true, false},
    {"QORVieAP50.dll", "QORView main viewer objects DLL interface", true, false},
    {"QORWebAP50.dll", "QORWebRequest http and ftp web access DLL interface", true, false},
    {"QORVeAAP50.dll", "QORVectorAnalysis Vector data analaysis DLL interface", true, false},
    {"QORGeoAP50.dll", "QORGeo Geodata components DLL interface", true, false},
};

// The flags split this table in two: the four ranged rows are optional, while the five codec and
// compression libraries must be present but have no version bounds. CLibraryContext loads the
// first two by the same names in another letter case.
inline constexpr CInstallationFileRow kCoreDllRows[] = {
    {"QORAIPAP50.dll", "QORAdvancedImgProc image processing core processor optimized for MMX SIMD SSE Core DLL", true,
     false},
    {"QORGDPAP50.dll", "GDI Plus drawing provider, is just necessary if you activate this drawing provider Core DLL",
     true, false},
    {"QORDX8AP50.dll", "DirectX 8 hardware provider Core DLL", true, false},
    {"QORDX9AP50.dll", "DirectX 9 hardware provider Core DLL", true, false},
    {"QORJbgLib50.dll", "Jbig library dll Core DLL", false, true},
    {"QORJpegLib50.dll", "Jpeg library dll Core DLL", false, true},
    {"QORPngLib50.dll", "Png library dll Core DLL", false, true},
    {"QORTiffLib50.dll", "Tiff library dll Core DLL", false, true},
    {"QORZLib50.dll", "ZLib library dll Core DLL", false, true},
};

// With both flags off, neither the absence nor the version of one of these files counts against an
// installation.
inline constexpr CInstallationFileRow kDependencyDllRows[] = {
    {"cv099.dll", "QORVector Analysis dependency library", false, false},
    {"cvaux099.dll", "QORVector Analysis dependency library", false, false},
    {"cvcam099.dll", "QORVector Analysis dependency library", false, false},
    {"cxcore099.dll", "QORVector Analysis dependency library", false, false},
    {"libguide40.dll", "QORVector Analysis dependency library", false, false},
    {"ml099.dll", "QORVector Analysis dependency library", false, false},
    {"DTWAIN32.dll", "QORTwain dependency library", false, false},
    {"Dtweng.l32", "Twain error message library", false, false},
};

// No row is required, and only the two QOR filters at the top have version bounds; the files they
// depend on do not.
inline constexpr CInstallationFileRow kFilterDllRows[] = {
    {"QORJbg20.dll", "Jbig2 Import/Export Filter Dll", true, false},
    {"QORJ2k20.dll", "Jpeg2000 Import/Export Filter Dll", true, false},
    {"lwf_jp2.dll", "Jpeg2000 Import/Export Filter Dll Dependency", false, false},
    {"ldf_jb2.dll", "Jbig2 Import/Export Filter Dll Dependency", false, false},
    {"ijl15.dll", "Intel JPEG Library", false, false},
    {"QORIJP10.dll", "Intel JPEG Import/Export Filter Dll", false, false},
};

// The class ids are those the COM components' installer registers.
inline constexpr CInstallationClassRow kComClassRows[] = {
    {"\\QORCom.QORImageEdit.50\\CLSID", "{F86B3E25-43D0-490A-9118-3332B4578C33}"},
    {"\\QORCom.QORExif.50\\CLSID", "{8B97FB29-8792-4C76-A721-DFE0BA479D8E}"},
    {"\\QORCom.QORTwain.50\\CLSID", "{0CD1B5C8-6EE8-4691-8F5E-5FBE12CF4DB2}"},
    {"\\QORCom.QORVBUtils.50\\CLSID", "{90641AB9-04B2-4DD3-B7A9-7D4B4650856B}"},
    {"\\QORCom.QORView.50\\CLSID", "{AE2640C4-2CB0-4B45-BCDD-1D4EAE7CBA19}"},
    {"\\QORCom.QORVector.50\\CLSID", "{18C0B281-E703-4355-A685-4CE81960C24C}"},
    {"\\QORCom.QORVectorAnalysis.50\\CLSID", "{D723B76B-FD53-479D-B3E4-B44AA8A79F00}"},
    {"\\QORCom.QORWebRequest.50\\CLSID", "{B2A76D93-8C05-4FBF-BE95-90796D2BAA77}"},
    {"\\QORCom.QORThumbnail.50\\CLSID", "{99CF4409-8110-49A6-82BA-2BE179B2FF60}"},
    {"\\QORCom.QORControlsFactory.50\\CLSID", "{B8E33618-ED5F-423D-AD22-E69D62B9778F}"},
};

// Every member has a default, so an object made without arguments is complete, as
// g_InstallationCheckTables is. The spans rely on the arrays having static storage; a span set to
// other rows needs rows that live as long as the structure is used.
struct CInstallationCheckTables {
    // A ranged file's version lies within these bounds (99 in the build part).
    CVersionNumber minimumVersion{5, 0, 5, 0};
    CVersionNumber maximumVersion{5, 0, 5, 99};
    // The library's own version.
    const char* versionText = "5.0.5.6";
    // The span takes its length from the array's type: kComDllRows has 12 rows, so its size is 12.
    std::span<const CInstallationFileRow> comDllRows = kComDllRows;
    std::span<const CInstallationFileRow> dllInterfaceRows = kDllInterfaceRows;
    std::span<const CInstallationFileRow> coreDllRows = kCoreDllRows;
    std::span<const CInstallationFileRow> dependencyDllRows = kDependencyDllRows;
    std::span<const CInstallationFileRow> filterDllRows = kFilterDllRows;
    // Ten classes, with rows of another type than the file tables, as they name registry keys and
    // not files.
    std::span<const CInstallationClassRow> comClasses = kComClassRows;
    // Begins with a backslash like the class keys. The parts follow the registry's layout for type
    // libraries: library id, version, language and platform.
    const char* typeLibraryKey = "\\TypeLib\\{565E56A1-04F1-42C8-BFE6-3EA75B7BCB86}\\5.0\\0\\win32";
};

}  // namespace QOR
