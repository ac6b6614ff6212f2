// The table of device operations: every port operation reaches the device
// layer that implements it through one entry of this table. Until a device
// layer fills it, each entry holds the null device's operation, which does
// nothing but report PortNoDevice.
#pragma once
#include <cstdint>

#include "serial/port/port_record.h"

struct DeviceOpsTable {
  void (*OpenPortFull)(PortRecord*& port, uint8_t number, uint32_t rate, uint8_t parity,
                       uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                       uint16_t options);
  void (*OpenPort)(PortRecord*& port, uint8_t number, uint16_t in_size, uint16_t out_size);
  void (*ClosePort)(PortRecord*& port);
  void (*SetLineParams)(PortRecord* port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                        uint8_t stop_bits);
  void (*GetLineParams)(PortRecord* port, uint32_t& rate, uint8_t& parity, uint8_t& data_bits,
                        uint8_t& stop_bits, bool from_hardware);
  void (*SetModem)(PortRecord* port, bool dtr, bool rts);
  void (*GetModem)(PortRecord* port, bool& dtr, bool& rts);
  void (*ReceiveChar)(PortRecord* port, uint8_t& ch);
  void (*PeekChar)(PortRecord* port, uint8_t& ch, uint16_t position);
  void (*SendChar)(PortRecord* port, uint8_t ch);
  void (*StartTransmit)(PortRecord* port);
  bool (*CharReady)(PortRecord* port);
  bool (*TransmitReady)(PortRecord* port);
  void (*SendBreak)(PortRecord* port);
  void (*Activate)(PortRecord* port, bool install_vector);
  void (*Deactivate)(PortRecord* port, bool restore_vector);
  void (*SaveUartState)(PortRecord* port, UartState& state);
  void (*RestoreUartState)(PortRecord* port, const UartState& state);
  void (*ReportError)(PortRecord* port, uint16_t code);
  uint8_t (*GetLineStatus)(PortRecord* port);
  uint8_t (*GetModemStatus)(PortRecord* port);
  void (*SetHardwareFlow)(PortRecord* port, bool enable, uint16_t stop_level,
                          uint16_t resume_level, uint16_t options);
  uint8_t (*HardwareFlowState)(PortRecord* port);
  void (*SetSoftwareFlow)(PortRecord* port, bool enable, uint16_t xoff_level, uint16_t xon_level,
                          uint8_t options);
  uint8_t (*SoftwareFlowState)(PortRecord* port);
  void (*SetFlowChars)(PortRecord* port, uint8_t xon, uint8_t xoff, bool resume);
  void (*BufferStatus)(PortRecord* port, uint16_t& in_free, uint16_t& out_free,
                       uint16_t& in_used, uint16_t& out_used);
  void (*FlushQueues)(PortRecord* port, bool receive, bool transmit);
  void (*SetPortResources)(int8_t number, uint16_t base, uint8_t irq, uint8_t vector);
};

extern DeviceOpsTable DeviceOps;

// Every entry but ReportError to the null device; ReportError empty.
void InstallNullDevice();
