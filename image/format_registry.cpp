/*
 * Answers which provider loads or saves an image format, by format id or by extension key. Rows of
 * two constant tables become provider objects that pass through Add, which either enters a new
 * provider in the owning vector and both hashes or merges its modes into the one already held for
 * that id. The constructor runs the built-in rows first, so external rows registered later add
 * formats or take over one side of an existing entry. Lookups hand out plain pointers that the
 * registry keeps owning, or a shared empty provider on a miss.
 */
#include "image/format_registry.h"

#include "foundation/text_exception.h"

namespace QOR {

namespace {

// One table line. A mode of 0 also matters when the row meets an id already registered: MergeFrom
// then leaves that side of the existing entry alone.
struct FormatRow {
    qorImgFormat format;
    const char* extensions;
    int loadMode;
    int saveMode;
};

constexpr int B = kProviderBuiltIn;
constexpr int L = kProviderFilterList;

// The built-in formats in the order they are registered.
constexpr FormatRow kBuiltInFormats[] = {
    {1, ";BMP;", B, B},    {9, ";CUR;", B, 0},         {17, ";DCX;", B, B},        {18, ";FAX;", B, B},
    {15, ";GIF;", B, B},   {8, ";ICO;", B, 0},         {4, ";JPEG;JPG;", B, B},    {12, ";PBM;", B, B},
    {3, ";PCX;", B, B},    {11, ";PDF;", 0, B},        {13, ";PGM;", B, B},        {6, ";PNG;", B, B},
    {14, ";PPM;", B, B},   {10, ";PSD;", B, B},        {7, ";TGA;", B, B},         {5, ";TIF;TIFF;", B, B},
    {16, ";WBMP;", B, B},  {92, ";PICT;PCT;", B, 0},   {93, ";WMF;EMF;", B, B},    {94, ";JBIG;JBG;BIE;", B, B},
};

// The formats a filter library with the external-list option provides. Two rows
// share 89, so the second only merges into the first (its keys stay unregistered),
// and 28 takes the key EMF from 93: kept as they are, since callers may store ids.
constexpr FormatRow kExternalFormats[] = {
    {11, ";PDF;", L, 0},      {19, ";ART;", L, 0},          {20, ";AVI;", L, 0},      {21, ";AVS;", L, L},
    {22, ";CGM;", L, 0},      {23, ";CIN;", L, L},          {24, ";CMYK;CMYKA;", L, L}, {25, ";CUT;", L, 0},
    {26, ";DCM;", L, 0},      {2, ";DIB;", L, L},           {27, ";DPX;", L, L},      {28, ";EMF;", L, 0},
    {29, ";EPDF;", L, L},     {30, ";EPI;", L, L},          {31, ";EPS;", L, L},      {32, ";EPS2;", 0, L},
    {33, ";EPS3;", 0, L},     {34, ";EPSF;", L, L},         {35, ";EPSI;", L, L},     {36, ";EPT;EPT3;", L, L},
    {37, ";FIG;", L, 0},      {38, ";FITS;", L, L},         {39, ";FPX;", L, L},      {40, ";GPLT;", L, 0},
    {41, ";GRAY;", L, L},     {42, ";HPGL;", L, 0},         {45, ";JNG;", L, L},      {47, ";MAT;", L, 0},
    {48, ";MONO;", L, L},     {49, ";MNG;", L, L},          {50, ";MPEG;MPG;M2V;", L, L}, {51, ";M2V;", L, L},
    {52, ";MTV;", L, L},      {53, ";OTB;", L, L},          {54, ";P7;", L, L},       {55, ";PALM;", L, L},
    {56, ";PCD;", L, L},      {57, ";PCDS;", L, L},         {58, ";PCL;", 0, L},      {59, ";PDB;", L, L},
    {60, ";PFA;", L, 0},      {61, ";PFB;", L, 0},          {62, ";PICON;", L, L},    {92, ";PICT;PCT;", 0, L},
    {64, ";PIX;", L, 0},      {65, ";PS;", L, L},           {66, ";PS2;", L, L},      {67, ";PS3;", L, L},
    {68, ";PTIF;", L, L},     {69, ";PWP;", L, 0},          {70, ";RAD;", L, 0},      {71, ";RGB;", L, L},
    {72, ";RGBA;", L, L},     {73, ";RLA;", L, 0},          {74, ";RLE;", L, 0},      {75, ";SCT;", L, 0},
    {76, ";SFW;", L, 0},      {77, ";SGI;", L, L},          {78, ";SUN;RAS;", L, L},  {79, ";SVG;", L, L},
    {80, ";TIM;", L, 0},      {81, ";TTF;", L, 0},          {82, ";UIL;", 0, L},      {83, ";UYVY;", L, L},
    {84, ";VICAR;", L, L},    {85, ";VIFF;XV;", L, L},      {87, ";WPG;", L, 0},      {88, ";XBM;", L, L},
    {89, ";XCF;", L, 0},      {89, ";XPM;PM;", L, L},       {90, ";XWD;", L, L},      {91, ";YUV;", L, L},
};
static_assert(sizeof kBuiltInFormats / sizeof kBuiltInFormats[0] == 20);
// After one external registration a new registry holds 89 providers: of the 72 rows, 11 and 92
// merge into built-in entries and the second 89 merges into the first, so 69 are added to the 20.
static_assert(sizeof kExternalFormats / sizeof kExternalFormats[0] == 72);

// What a lookup that finds nothing answers: format 0, no modes, no libraries.
CFileFormatProvider* EmptyProvider() {
    // One object serves all registries, so callers must treat it as read-only. Its format 0 can
    // mark a miss because Add refuses that id.
    static CFileFormatProvider empty(0, "", 0, 0);
    return &empty;
}

}  // namespace

// ---- One provider -----------------------------------------------------------------------

CFileFormatProvider::CFileFormatProvider(qorImgFormat format, const char* extensions, int loadMode, int saveMode)
    : CFileFormatProvider(format, extensions, loadMode, nullptr, saveMode, nullptr) {}

CFileFormatProvider::CFileFormatProvider(qorImgFormat format, const char* extensions, int loadMode,
                                         CImportExportFilterDll* loadProvider, int saveMode,
                                         CImportExportFilterDll* saveProvider) {
    Clear();
    format_ = format;
    extensions_ = extensions;
    loadMode_ = loadMode;
    loadProvider_ = loadProvider;
    saveMode_ = saveMode;
    saveProvider_ = saveProvider;
    // Has to follow the assignment of extensions_, which it reads: ";JPEG;JPG;" becomes the list
    // JPEG, JPG.
    SplitExtensions();
}

void CFileFormatProvider::Clear() {
    format_ = 0;
    extensions_ = "";
    loadMode_ = saveMode_ = 0;
    loadProvider_ = saveProvider_ = nullptr;
}

void CFileFormatProvider::SplitExtensions() {
    std::vector<String> pieces;
    extensions_.Split(";", &pieces);
    for (const String& piece : pieces) {
        // The semicolons at both ends can yield empty pieces; kept, they would be registered by
        // Add as the key ";;".
        if (piece.GetLength() > 0) extensionList_.push_back(piece.ToStdString());
    }
}

// Mode and library move as a pair, so a filter mode is not left beside another provider's library.
// Built-in 11 has load 0 and save 2, the external row load 3 and save 0: the merged entry loads
// through the library and still saves built in. For 92 it is the reverse: load stays 2, save
// becomes 3.
void CFileFormatProvider::MergeFrom(const CFileFormatProvider& other) {
    if (other.loadMode_ != 0) {
        loadMode_ = other.loadMode_;
        loadProvider_ = other.loadProvider_;
    }
    if (other.saveMode_ != 0) {
        saveMode_ = other.saveMode_;
        saveProvider_ = other.saveProvider_;
    }
}

// ---- The registry -----------------------------------------------------------------------

CFileFormatProviders::CFileFormatProviders() { RegisterBuiltInFormats(); }

void CFileFormatProviders::Add(std::shared_ptr<CFileFormatProvider> provider) {
    qorImgFormat format = provider->GetFormat();
    if (IsUnknownFormat(format)) ThrowTextException("Invalid imageformat for provider!");
    // Without raising, a miss gives the empty provider and not null, so the format is what tells a
    // new id from a known one.
    CFileFormatProvider* existing = GetProviderByFormat(format, 0);
    if (existing->GetFormat() != 0) {
        existing->MergeFrom(*provider);
        return;
    }
    // The hashes take the raw pointer, so they are filled before the move below empties provider.
    // Growth of the vector moves only the shared pointers, and the objects keep their addresses.
    formatHash_.SetAt(format, provider.get());
    // The last provider to claim a key has it: row 50 registers M2V, then row 51 takes it over,
    // while MPEG and MPG stay with 50.
    for (const std::string& extension : provider->GetExtensionList()) {
        extensionHash_.SetAt(";" + extension + ";", provider.get());
    }
    providers_.push_back(std::move(provider));
}

void CFileFormatProviders::AddOwned(CFileFormatProvider* provider) {
    // The shared pointer exists before Add runs, so the object is also deleted when Add raises or
    // merges. The caller must not delete it.
    Add(std::shared_ptr<CFileFormatProvider>(provider));
}

std::shared_ptr<CFileFormatProvider> CFileFormatProviders::MakeProvider(qorImgFormat format, const char* extensions,
                                                                        int loadMode, int saveMode) {
    // A side in mode 4 gets no library here; such a provider has to be built with the constructor
    // that takes the libraries.
    return std::make_shared<CFileFormatProvider>(format, extensions, loadMode,
                                                 loadMode == kProviderFilterList ? currentDll_ : nullptr, saveMode,
                                                 saveMode == kProviderFilterList ? currentDll_ : nullptr);
}

CFileFormatProvider* CFileFormatProviders::GetProviderByFormat(qorImgFormat format, int raiseIfMissing) {
    CFileFormatProvider* provider = nullptr;
    if (formatHash_.GetValue(format, &provider)) return provider;
    if (raiseIfMissing) ThrowTextExceptionFormat("Provider for format '%d' not found!", format);
    return EmptyProvider();
}

CFileFormatProvider* CFileFormatProviders::GetProviderByExtension(const char* extension, int raiseIfMissing) {
    // Null is replaced first, since both the string joining and the %s of the message need real
    // text.
    const char* text = extension != nullptr ? extension : "";
    CFileFormatProvider* provider = nullptr;
    if (extensionHash_.GetValue(std::string(";") + text + ";", &provider)) return provider;
    if (raiseIfMissing) ThrowTextExceptionFormat("Provider for file extension '%s' not found!", text);
    return EmptyProvider();
}

// Called again on a filled registry, this merges row by row and puts the sides with a mode back to
// the built-in codec.
void CFileFormatProviders::RegisterBuiltInFormats() {
    for (const FormatRow& row : kBuiltInFormats) {
        Add(std::make_shared<CFileFormatProvider>(row.format, row.extensions, row.loadMode, row.saveMode));
    }
}

void CFileFormatProviders::RegisterExternalFormats(CImportExportFilterDll* dll) {
    // Must be set before the loop, because MakeProvider reads it. The entries keep the bare
    // pointer, so dll has to outlive their use. A second library registered this way takes over
    // the sides its rows have a mode for.
    currentDll_ = dll;
    for (const FormatRow& row : kExternalFormats) Add(MakeProvider(row.format, row.extensions, row.loadMode, row.saveMode));
}

}  // namespace QOR
