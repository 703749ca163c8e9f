#include "exif/maker_note.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/builtin_codecs.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

struct Replacement {
    const char* text;
    const char* meaning;
};

struct MakerNoteTag {
    int tag;
    const char* name;
    Replacement replacements[8];  // up to the first without a text
};

const MakerNoteTag kTags[] = {
    {2, "Preview Thumbnail Dimensions", {}},
    {3, "Preview Thumbnail Size", {}},
    {4, "Preview Thumbnail Offset", {}},
    {8, "Quality Mode", {{"1", "Fine"}, {"2", "Super Fine"}}},
    {9,
     "Image Size",
     {{"0", "640 x 480 pixels"},
      {"4", "1600 x 1200 pixels"},
      {"5", "2048 x 1536 pixels"},
      {"20", "2288 x 1712 pixels"},
      {"21", "2592 x 1944 pixels"},
      {"22", "2304 x 1728 pixels"},
      {"36", "3008 x 2008 pixels"}}},
    {13, "Focus Mode", {}},
    {20, "Iso Sensitivity", {{"3", "50"}, {"4", "64"}, {"6", "100"}, {"9", "200"}}},
    {25,
     "White Balance",
     {{"0", "Auto"}, {"1", "Daylight"}, {"2", "Shade"}, {"3", "Tungsten"}, {"4", "Fluorescent"}, {"5", "Manual"}}},
    {29, "Focal Length", {}},
    {31, "Saturation", {{"0", "-1"}, {"1", "Normal"}, {"2", "+1"}}},
    {32, "Contrast", {{"0", "-1"}, {"1", "Normal"}, {"2", "+1"}}},
    {33, "Sharpness", {{"0", "-1"}, {"1", "Normal"}, {"2", "+1"}}},
    {8192, "Casio Preview Thumbnail", {}},
    {8209, "White Balance Bias", {}},
    {8210, "White Balance", {{"0", "Manual"}, {"1", "Auto"}, {"4", "Flash"}, {"12", "Flash"}}},
    {8226, "Object Distance", {}},
    {8244, "Flash Distance", {}},
    {12288, "Record Mode", {}},
    {12289, "Self Timer", {}},
    {12290, "Quality", {}},
    {12291, "Focus Mode", {}},
    {12294, "Time Zone", {}},
    {12295, "Bestshot Mode", {}},
    {12308, "CCD ISO Sensitivity", {}},
    {12309, "Colour Mode", {}},
    {12310, "Enhancement", {}},
    {12311, "Filter", {}},
};

}  // namespace

int IsCasioType2MakerNote(const char* data, int length) {
    if (data == nullptr || length <= 6) return 0;
    const std::string signature(data, strnlen(data, static_cast<size_t>(length)));
    return signature == "QVC" || signature == "DCI" || signature == "AOC" ? 1 : 0;
}

void CCasioType2MakerNoteExifRead::Describe(CExifEntry* entry, int index) {
    entryIndex_ = index;
    entry->SetTag(tag_);
    for (const MakerNoteTag& row : kTags) {
        if (row.tag != tag_) continue;
        String value;
        FormatValue(value);
        for (const Replacement& r : row.replacements)
            if (r.text != nullptr && value == String(r.text)) {
                value = String(r.meaning);
                break;
            }
        entry->SetTexts(String(row.name), String(""), value);
        if (tag_ == 4) jpegThumbnailPosition_ = LeadingInteger(value.GetText());
        return;
    }
}

void CExifRead::ReadMakerNote() {
    const int64_t position = ValueOffsetPosition();
    if (!InBlock(position, 1)) return;
    // The note's length is clamped to the block.
    const int length = static_cast<int>(std::min<int64_t>(count_, blockLength_ - position));
    const char* note = reinterpret_cast<const char*>(block_.data() + position);
    if (!IsCasioType2MakerNote(note, length)) return;

    // The note's IFD starts at its byte 6, and its offsets count from the TIFF
    // header of this block, as cameras write them: the note's reader walks a copy
    // of the whole block, which counts against the budget they share.
    budget_.textBytes -= blockLength_;
    if (budget_.Spent()) return;
    CCasioType2MakerNoteExifRead reader(block_.data(), blockLength_);
    reader.hasOuterBudget_ = true;
    reader.outerBudget_ = budget_;
    if (!reader.ReadIfdBlockAt(1, position + 6)) return;
    for (auto& entry : reader.TakeEntries()) {
        entry->SetIfdNumber(kMakerNoteIfdNumber);
        entries_.push_back(std::move(entry));
    }
    // A preview the note points to (an offset in this block's TIFF part) becomes
    // the thumbnail, before the IFD1 thumbnail is looked at.
    const int64_t preview = reader.GetPreviewOffset();
    if (skipThumbnails_ || preview <= 0 || preview >= blockLength_ - 8) return;
    CQORImg* thumbnail = GetThumbnail();
    if (thumbnail->IsValid()) return;
    RegisterBuiltInCodecs();
    thumbnail->LoadFromMemory(block_.data() + 8 + preview, static_cast<int>(blockLength_ - 8 - preview), 255);
}

}  // namespace QOR
