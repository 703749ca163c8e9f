/*
 * Answers display element colours from a fixed switch, keeping no state.
 */
#include "platform/system_colors.h"

namespace QOR::Platform {

uint32_t GetSysColor(int index) {
    switch (index) {
        case COLOR_3DFACE: return 0xF0F0F0;
        default: return 0;
    }
}

}  // namespace QOR::Platform
