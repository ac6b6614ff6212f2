// The UART layer: the device layer of the PC's 8250/16450/16550 serial ports,
// driven through their eight registers at the port's base address and the
// two 8259 interrupt controllers. Its operations go into DeviceOps at its
// start-up; callers reach them through the port layer.
#pragma once
#include <cstdint>

#include "platform/pc/interrupts.h"
#include "serial/port/port_record.h"

// The UART's registers, by offset from the base address.
namespace uart_reg {
constexpr uint16_t Data = 0;             // receive buffer / transmit holding; divisor low
constexpr uint16_t InterruptEnable = 1;  // divisor high while the latch is open
constexpr uint16_t InterruptId = 2;      // reading; FIFO control on writing
constexpr uint16_t FifoControl = 2;
constexpr uint16_t LineControl = 3;
constexpr uint16_t ModemControl = 4;
constexpr uint16_t LineStatus = 5;
constexpr uint16_t ModemStatus = 6;
constexpr uint16_t Scratch = 7;
}  // namespace uart_reg

namespace uart_bits {
constexpr uint8_t LcrDivisorLatch = 0x80;
constexpr uint8_t LcrBreak = 0x40;
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut2 = 0x08;
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrErrors = 0x0E;  // overrun, parity, framing
constexpr uint8_t LsrOverrun = 0x02;
constexpr uint8_t LsrParity = 0x04;
constexpr uint8_t LsrFraming = 0x08;
constexpr uint8_t LsrHoldingEmpty = 0x20;
constexpr uint8_t LsrTransmitterEmpty = 0x40;
constexpr uint8_t IirNonePending = 0x01;
constexpr uint8_t IirFifoBits = 0xC0;
constexpr uint8_t IerActive = 0x0D;  // received data, line status, modem status
constexpr uint8_t IerTransmit = 0x0F;  // the same and transmit holding register empty
}  // namespace uart_bits

// The PC's interrupt controllers.
namespace pic {
constexpr uint16_t MasterCommand = 0x20;
constexpr uint16_t MasterMask = 0x21;
constexpr uint16_t SlaveCommand = 0xA0;
constexpr uint16_t SlaveMask = 0xA1;
constexpr uint8_t EndOfInterrupt = 0x20;
constexpr uint8_t CascadeBit = 0x04;  // IRQ 2 on the first controller
}  // namespace pic

constexpr int kUartPortNumbers = 8;  // COM1 to COM8
constexpr int kInterruptSlots = 4;

// The resource tables by port number; SetPortResources and OpenPort change them.
extern uint16_t PortBases[kUartPortNumbers];
extern uint8_t PortIrqs[kUartPortNumbers];
extern uint8_t PortVectors[kUartPortNumbers];

// Where COM3 and COM4 are: 0 the PS/2 layout, 1 the AT layout, 2 decided at
// each opening by IsPS2.
extern uint8_t Com34Layout;

// UART type codes and their names (PortTypeNames[code]).
constexpr uint8_t kNoUart = 0, kUart8250B = 1, kUart16450 = 2, kUart16550 = 3, kUart16550A = 4;
extern const char* const PortTypeNames[5];

// The layer's start-up: its operations into DeviceOps, the four interrupt
// slots free. Once, after PortLayerInit.
void UartLayerInit();

// Whether an interrupt slot (1 to 4) is taken.
bool IsrSlotTaken(uint8_t slot);

namespace uart {

// Opening and closing.
void SetPortResources(int8_t number, uint16_t base, uint8_t irq, uint8_t vector);
void OpenPort(PortRecord*& port, uint8_t number, uint16_t in_size, uint16_t out_size);
void OpenPortFull(PortRecord*& port, uint8_t number, uint32_t rate, uint8_t parity,
                  uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                  uint16_t options);
void ClosePort(PortRecord*& port);
void Activate(PortRecord* port, bool install_vector);
void Deactivate(PortRecord* port, bool restore_vector);
void SaveUartState(PortRecord* port, UartState& state);
void RestoreUartState(PortRecord* port, const UartState& state);
void SaveUartRegisters(uint16_t base, UartState& state);
void RestoreUartRegisters(uint16_t base, const UartState& state);
uint8_t DetectUartType(uint16_t base, bool check_first);
void SetFifo(uint16_t base, bool enable, uint8_t trigger_level);
bool IsPS2();
// The register check made before a port is opened: a UART answers there.
bool RegistersAnswer(uint16_t base);
// The handler entry of an interrupt slot (1 to 4).
pc::InterruptProc SlotEntry(uint8_t slot);

// The interrupt handler and the queues.
void InterruptHandler(PortRecord* port);
void SendChar(PortRecord* port, uint8_t ch);
void StartTransmit(PortRecord* port);
void TransmitNext(PortRecord* port);
void SendNow(PortRecord* port, uint8_t ch);
void ReceiveChar(PortRecord* port, uint8_t& ch);
void PeekChar(PortRecord* port, uint8_t& ch, uint16_t position);
bool CharReady(PortRecord* port);
bool TransmitReady(PortRecord* port);
void BufferStatus(PortRecord* port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                  uint16_t& out_used);
void FlushQueues(PortRecord* port, bool receive, bool transmit);
void SetHardwareFlow(PortRecord* port, bool enable, uint16_t stop_level, uint16_t resume_level,
                     uint16_t options);
uint8_t HardwareFlowState(PortRecord* port);
void SetSoftwareFlow(PortRecord* port, bool enable, uint16_t xoff_level, uint16_t xon_level,
                     uint8_t options);
uint8_t SoftwareFlowState(PortRecord* port);
void SetFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool resume);

// Line and modem control.
void SetLineParams(PortRecord* port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                   uint8_t stop_bits);
void GetLineParams(PortRecord* port, uint32_t& rate, uint8_t& parity, uint8_t& data_bits,
                   uint8_t& stop_bits, bool from_hardware);
void SetModem(PortRecord* port, bool dtr, bool rts);
void GetModem(PortRecord* port, bool& dtr, bool& rts);
uint8_t GetLineStatus(PortRecord* port);
uint8_t GetModemStatus(PortRecord* port);
void SendBreak(PortRecord* port);

}  // namespace uart
