// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "serial/port/door_port.h"
const char* KitBannerWords() { std::abort(); }
void SerialBackEndInit() { std::abort(); }
void OpenSessionPort() { std::abort(); }
void SessionSendChar(uint8_t) { std::abort(); }
bool SessionCarrierPresent() { std::abort(); }
bool SessionCharReady() { std::abort(); }
uint8_t SessionReceiveChar() { std::abort(); }
void SessionPortBeforeRecord() { std::abort(); }
void SessionPortAfterRecord() { std::abort(); }
bool CaptureClosedBeforeRecord() { std::abort(); }
