#pragma once
// The device context the test library's drawing-provider export makes.

#include "foundation/unknown.h"

class ITestDeviceContext : public QOR::IQORUnknownSp {
public:
    // The sum of the export's three arguments.
    virtual int GetSum() = 0;

protected:
    ~ITestDeviceContext() = default;
};
