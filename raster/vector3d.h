#pragma once
// CVector3d: a small double vector for distances and offsets. A 2-D vector (is3D
// false) keeps z at 0 and leaves it out of every operation.

#include <cmath>
#include <utility>

namespace QOR {

class CVector3d {
public:
    double x = 0, y = 0, z = 0;
    bool is3D = false;

    CVector3d() = default;
    CVector3d(double x, double y, double z, bool is3D) : x(x), y(y), z(z), is3D(is3D) {}

    static CVector3d FromPoint(const std::pair<double, double>& point) {
        return CVector3d(point.first, point.second, 0, false);
    }
    // angle in degrees.
    static CVector3d FromPolar(double angle, double length) {
        constexpr double kPi = 3.14159265358979323846;
        return CVector3d(std::cos(angle * kPi / 180) * length, length * std::sin(angle * kPi / 180), 0, false);
    }
    std::pair<double, double> ToPoint() const { return {x, y}; }
    double Length() const { return std::sqrt(x * x + y * y + (is3D ? z * z : 0.0)); }
    CVector3d& Scale(double factor) {
        x *= factor;
        y *= factor;
        if (is3D) z *= factor;
        return *this;
    }
    CVector3d& Add(const CVector3d& other) {
        x += other.x;
        y += other.y;
        if (is3D) z += other.z;
        return *this;
    }
    CVector3d& Subtract(const CVector3d& other) {
        x -= other.x;
        y -= other.y;
        if (is3D) z -= other.z;
        return *this;
    }
};

}  // namespace QOR
