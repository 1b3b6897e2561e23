// The status bits the machine's printer service (int 17h) reports in AH, as hosts deliver them.
#pragma once
#include <cstdint>

namespace vpc {

// BIOS printer status bits (int 17h, AH).
namespace printer_status {
constexpr uint8_t kTimeOut = 0x01;
constexpr uint8_t kIoError = 0x08;
constexpr uint8_t kSelected = 0x10;
constexpr uint8_t kPaperOut = 0x20;
constexpr uint8_t kAck = 0x40;
constexpr uint8_t kNotBusy = 0x80;
constexpr uint8_t kReady = kNotBusy | kSelected;
}  // namespace printer_status

}  // namespace vpc
