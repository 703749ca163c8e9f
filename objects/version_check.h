#pragma once
// The installation check object (id 22): checks or reports the files of the COM
// and the DLL edition of an installation and the COM edition's class
// registrations (foundation/version_check.h, foundation/installation_check_tables.h).
// Unlike the other interface objects it implements its interface itself: it has
// no embedded object, answers id 22 only (not the object interface, id 1) and is
// not counted among the live objects. Every call searches and reads afresh.

#include <string>

#include "foundation/installation_check_tables.h"
#include "foundation/version_check.h"
#include "objects/interface_object.h"

namespace QOR {

class IQORVersionCheckSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_VersionCheck;
    // The library's version, "5.0.5.6".
    virtual std::string GetVersion() = 0;                                          // 3
    // 0 when equal, -1 when a is lower, 1 when higher; raises "Invalid version
    // string '%s'!" for a text without four fields.
    virtual int CompareVersions(const std::string& a, const std::string& b) = 0;  // 4
    // The checks raise their first failure.
    virtual void CheckComFiles() = 0;                                              // 5
    virtual void CheckComRegistration() = 0;                                       // 6
    virtual void CheckDllFiles() = 0;                                              // 7
    // The reports never raise: failures are written into them.
    virtual std::string GetComFilesReport() = 0;                                   // 8
    virtual std::string GetComRegistrationReport() = 0;                            // 9
    virtual std::string GetDllFilesReport() = 0;                                   // 10

protected:
    ~IQORVersionCheckSp() = default;
};

class CQORVersionCheck : public CQORRefCountBase<CQORVersionCheck>, public IQORVersionCheckSp {
public:
    static CQORPtr<IQORVersionCheckSp> Create();

    int AddRef() override { return AddRefCount(); }
    int Release() override { return ReleaseCount(); }
    int GetRefCount() override { return ReadRefCount(); }
    IQORUnknownSp* QueryInterface(int id) override;
    IQORUnknownSp* QueryInterfaceNoAddRef(int id) override;
    bool Supports(int id) override { return id == kInterfaceId; }

    std::string GetVersion() override;
    int CompareVersions(const std::string& a, const std::string& b) override;
    void CheckComFiles() override;
    void CheckComRegistration() override;
    void CheckDllFiles() override;
    std::string GetComFilesReport() override;
    std::string GetComRegistrationReport() override;
    std::string GetDllFilesReport() override;

    // The rows of each list, added in table order, each searching for its file.
    static void AddComDllRows(CVersionChecker& checker);
    static void AddDllInterfaceRows(CVersionChecker& checker);
    static void AddCoreDllRows(CVersionChecker& checker);
    static void AddDependencyDllRows(CVersionChecker& checker);
    static void AddFilterDllRows(CVersionChecker& checker);
    // COM DLL, core, dependency and filter rows.
    static void AddComEditionRows(CVersionChecker& checker);
    // DLL-interface, core, dependency and filter rows.
    static void AddDllEditionRows(CVersionChecker& checker);

private:
    friend class CQORRefCountBase<CQORVersionCheck>;
    CQORVersionCheck() = default;
    virtual ~CQORVersionCheck() = default;
};

}  // namespace QOR
