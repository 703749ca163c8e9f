#include "image/import_export_filter_dlls.h"

#include "image/qor_img.h"

namespace QOR {

CImportExportFilterDll::CImportExportFilterDll(int position, const String& dependencyName)
    : dependencyName_(dependencyName), formatId_(position + 100) {}

void CImportExportFilterDll::TakeErrorText(char* buffer) {
    buffer[kFilterErrorBufferSize - 1] = '\0';
    errorText_ = buffer;
}

int CImportExportFilterDll::IsFileFormatFromFile(const char* fileName) {
    if (exports_.isFileFormatFromFile == nullptr) return 0;
    char buffer[kFilterErrorBufferSize] = {};
    int result = exports_.isFileFormatFromFile(fileName, buffer);
    if (result == 0) TakeErrorText(buffer);
    return result;
}

int CImportExportFilterDll::IsFileFormatFromMem(CQORImg* image, const void* data, int size) {
    if (exports_.isFileFormatFromMem == nullptr) return 0;
    if (exports_.setNotification != nullptr) exports_.setNotification(image->GetProgressNotification());
    char buffer[kFilterErrorBufferSize] = {};
    int result = exports_.isFileFormatFromMem(data, size, buffer);
    if (result == 0) TakeErrorText(buffer);
    return result;
}

void CImportExportFilterDlls::Clear() {
    if (owner_ != nullptr) owner_->SetDllImageProperties(nullptr);
    for (auto& dll : dlls_) dll.reset();
    dlls_.clear();
}

int CImportExportFilterDlls::IsFileFormatFromFile(const char* fileName, qorImgFormat* format) {
    errorText_ = "";
    *format = 0;
    for (auto& dll : dlls_) {
        if (dll && dll->IsFileFormatFromFile(fileName)) {
            *format = dll->GetFormatId();
            return 1;
        }
    }
    return 0;
}

int CImportExportFilterDlls::IsFileFormatFromMem(CQORImg* image, const void* data, int size, qorImgFormat* format) {
    errorText_ = "";
    *format = 0;
    for (auto& dll : dlls_) {
        if (dll && dll->IsFileFormatFromMem(image, data, size)) {
            *format = dll->GetFormatId();
            return 1;
        }
    }
    return 0;
}

int CImportExportFilterDlls::Contains(const CImportExportFilterDll* dll) const {
    for (const auto& held : dlls_) {
        if (held.get() == dll && dll != nullptr) return 1;
    }
    return 0;
}

int CImportExportFilterDlls::GetJpeg2000DllId() const {
    for (const auto& dll : dlls_) {
        if (dll && dll->HasJpeg2000Settings()) return dll->GetFormatId();
    }
    return -1;
}

int CImportExportFilterDlls::GetJbig2DllId() const {
    for (const auto& dll : dlls_) {
        if (dll && dll->HasJbig2Settings()) return dll->GetFormatId();
    }
    return -1;
}

}  // namespace QOR
