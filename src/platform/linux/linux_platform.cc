#include "platform/linux/linux_platform.h"

namespace wishlizt {

struct LinuxLink::Impl {};
LinuxLink::LinuxLink() : impl_(new Impl) {}
LinuxLink::~LinuxLink() { delete impl_; }
void LinuxLink::open(int16_t, int16_t&, int16_t, int16_t, int16_t, int32_t, int16_t, int16_t) {}
void LinuxLink::setCarrierPolicy(int16_t) {}
void LinuxLink::sendString(std::string_view) {}
int16_t LinuxLink::bytesWaiting() { return 0; }
uint8_t LinuxLink::readByte() { return 0; }
int16_t LinuxLink::carrierLost() { return 0; }
void LinuxLink::setDtr(int16_t) {}
void LinuxLink::purgeInput() {}
void LinuxLink::close() {}
int LinuxLink::inputFd() const { return -1; }

struct LinuxConsole::Impl {};
LinuxConsole::LinuxConsole() : impl_(new Impl) {}
LinuxConsole::~LinuxConsole() { delete impl_; }
void LinuxConsole::placeCursor(int row, int col) { LocalConsole::placeCursor(row, col); }
void LinuxConsole::setCursorVisible(bool visible) { LocalConsole::setCursorVisible(visible); }
int LinuxConsole::videoClass() { return 7; }
void LinuxConsole::present() {}
bool LinuxConsole::startDisplay() { return false; }
bool LinuxConsole::hasDisplay() const { return false; }
void LinuxConsole::reportLine(std::string_view) {}
std::string LinuxConsole::pollLocalKey() { return {}; }
int16_t LinuxConsole::localKeyWaiting() { return 0; }
int16_t LinuxConsole::readScanKey() { return 0; }
int16_t LinuxConsole::altKeyUp() { return -1; }
int32_t LinuxConsole::readTicks() { return 0; }
void LinuxConsole::waitTicks(int16_t) {}
void LinuxConsole::runShell() {}
int LinuxConsole::inputFd() const { return -1; }
void LinuxConsole::stopDisplay() {}

Registers LinuxServices::interrupt(uint8_t, Registers in) { return in; }
void LinuxServices::yieldSlice() {}

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::~LinuxPlatform() = default;
bool hangupSignalled() { return false; }

}  // namespace wishlizt
