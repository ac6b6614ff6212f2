// The UART layer's side of a port's life: the layer's start-up, which COM
// port has which address, IRQ and vector, how a UART is found and
// classified, and how a port is opened (record and queues on the heap, the
// UART's state saved, the interrupt hooked) and closed again.
#include <new>

#include "platform/pc/bios_system.h"
#include "platform/pc/heap.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/registers.h"
#include "serial/port/port_layer.h"
#include "serial/uart/uart_layer.h"

using namespace uart_bits;

namespace {

// Indexed by port number, 0 for COM1 to 7 for COM8, as are the IRQ and vector tables below;
// UartLayerInit copies all three to the tables that can be changed.
constexpr uint16_t kBuiltInBases[kUartPortNumbers] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                                      0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kBuiltInIrqs[kUartPortNumbers] = {4, 3, 4, 3, 3, 3, 3, 3};
// The IRQs here are below 8, so the vector is the IRQ plus 8: IRQ 4 gives 0x0C, IRQ 3 gives 0x0B.
constexpr uint8_t kBuiltInVectors[kUartPortNumbers] = {0x0C, 0x0B, 0x0C, 0x0B,
                                                       0x0B, 0x0B, 0x0B, 0x0B};

// COM3 and COM4 (port numbers 2 and 3) in the two machine classes.
struct Com34Place {
  // OpenPort picks the element with the port number less 2, so COM3 comes first and COM4 second.
  uint16_t base;
  uint8_t irq, vector;
};
constexpr Com34Place kPs2Layout[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr Com34Place kAtLayout[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

// Both limits are allowed sizes; a queue of 9 bytes is refused before anything is taken from the
// heap.
constexpr uint16_t kSmallestQueue = 10;
constexpr uint16_t kLargestQueue = 65521;
constexpr uint8_t kHighestIrq = 15;
constexpr uint8_t kXon = 17, kXoff = 19;

// Which interrupt entries are in use. OpenPort takes the first free one; ClosePort and the failure
// path of OpenPortFull give it back.
bool slot_taken[kInterruptSlots] = {};

// The BIOS model bytes of the PC, XT and PCjr, which have no interrupt 15h
// configuration call; and the AT's, above which a model is a PS/2 class one.
constexpr uint8_t kLastAtModel = 0xFC;
// A machine with the AT's model byte counts as PS/2 class only from submodel 4 up.
constexpr uint8_t kPs2SubmodelAfter = 3;

uint8_t In(uint16_t base, uint16_t reg) { return pc::PortIn(static_cast<uint16_t>(base + reg)); }
void Out(uint16_t base, uint16_t reg, uint8_t v) {
  pc::PortOut(static_cast<uint16_t>(base + reg), v);
}

// Read and drop what would otherwise stay pending in the UART.
void ReadPendingRegisters(uint16_t base) {
  // Each read drops one source: line status errors, modem line changes, a received character, and
  // a transmitter interrupt that is shown as the pending one.
  In(base, uart_reg::LineStatus);
  In(base, uart_reg::ModemStatus);
  In(base, uart_reg::Data);
  In(base, uart_reg::InterruptId);
}

// The slot entries: each finds its record in the entry of the table of open
// ports with its own number.
template <int Slot>
void SlotHandler() {
  PortRecord* port = OpenPorts[Slot - 1];
  if (port != nullptr) {
    uart::InterruptHandler(port);
  } else {
    pc::PortOut(pic::MasterCommand, pic::EndOfInterrupt);
  }
}

// The entries take no parameters, so each slot needs its own instance of the template, in slot
// order: element 0 belongs to slot 1.
constexpr pc::InterruptProc kSlotEntries[kInterruptSlots] = {SlotHandler<1>, SlotHandler<2>,
                                                             SlotHandler<3>, SlotHandler<4>};

// What an open has taken from the heap so far. There is no destructor: each failure path of
// OpenPort must call Release, and on success the blocks simply pass to the record.
struct QueueBlocks {
  PortRecord* record = nullptr;
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  uint16_t in_size = 0, out_size = 0;
};

void Release(QueueBlocks& b) {
  pc::HeapFree(b.out, b.out_size);
  pc::HeapFree(b.in, b.in_size);
  if (b.record != nullptr) {
    // The record was built with placement new in heap memory, so its destructor is called by hand
    // before the memory goes back.
    b.record->~PortRecord();
    pc::HeapFree(b.record, sizeof(PortRecord));
  }
  b = QueueBlocks{};
}

void ReleasePort(PortRecord* port) {
  // The pointers and sizes are copied out first, since they live in the record that Release
  // destroys.
  QueueBlocks b{port, port->InBuffer, port->OutBuffer, port->InSize, port->OutSize};
  Release(b);
}

uint16_t MaskPort(uint8_t irq) { return irq < 8 ? pic::MasterMask : pic::SlaveMask; }
// The bit within its own controller: IRQ 10 is bit 2 of the slave's mask, 0x04.
uint8_t MaskBit(uint8_t irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

}  // namespace

// The tables in force, shared by opening, saving and restoring. They hold zeros until
// UartLayerInit has run, so that must come before the first open.
uint16_t PortBases[kUartPortNumbers];
uint8_t PortIrqs[kUartPortNumbers];
uint8_t PortVectors[kUartPortNumbers];
// 0 forces the PS/2 places for COM3 and COM4, 2 lets IsPS2 decide, and other values give the AT
// places.
uint8_t Com34Layout = 2;
const char* const PortTypeNames[5] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};

void UartLayerInit() {
  // The entries are matched to the table's members by position, so a new operation must go in at
  // the same place in both.
  DeviceOps = DeviceOpsTable{
      uart::OpenPortFull,     uart::OpenPort,         uart::ClosePort,
      uart::SetLineParams,    uart::GetLineParams,    uart::SetModem,
      uart::GetModem,         uart::ReceiveChar,      uart::PeekChar,
      uart::SendChar,         uart::StartTransmit,    uart::CharReady,
      uart::TransmitReady,    uart::SendBreak,        uart::Activate,
      uart::Deactivate,       uart::SaveUartState,    uart::RestoreUartState,
      ReportError,            uart::GetLineStatus,    uart::GetModemStatus,
      uart::SetHardwareFlow,  uart::HardwareFlowState, uart::SetSoftwareFlow,
      uart::SoftwareFlowState, uart::SetFlowChars,    uart::BufferStatus,
      uart::FlushQueues,      uart::SetPortResources,
  };
  for (int n = 0; n < kUartPortNumbers; ++n) {
    PortBases[n] = kBuiltInBases[n];
    PortIrqs[n] = kBuiltInIrqs[n];
    PortVectors[n] = kBuiltInVectors[n];
  }
  Com34Layout = 2;
  // Not to be run while a port is open: its slot would be forgotten here and handed out a second
  // time.
  for (bool& taken : slot_taken) taken = false;
}

// Slots count from 1; 0 and numbers past the last slot are reported as not taken.
bool IsrSlotTaken(uint8_t slot) { return slot >= 1 && slot <= kInterruptSlots && slot_taken[slot - 1]; }

namespace uart {

pc::InterruptProc SlotEntry(uint8_t slot) {
  return slot >= 1 && slot <= kInterruptSlots ? kSlotEntries[slot - 1] : pc::kBiosDefault;
}

// Port numbers outside COM1 to COM8 have no entries to change.
void SetPortResources(int8_t number, uint16_t base, uint8_t irq, uint8_t vector) {
  PortStatus = PortOk;
  if (number < 0 || number >= kUartPortNumbers) return;
  // Zero means leave as it is, so (0, 0, 5, 0x0D) changes only the IRQ and vector of COM1.
  // OpenPort writes the entries of COM3 and COM4 anew from the chosen layout.
  if (base != 0) PortBases[number] = base;
  if (irq != 0) PortIrqs[number] = irq;
  if (vector != 0) PortVectors[number] = vector;
}

bool RegistersAnswer(uint16_t base) {
  // These bits read as 0 on the UARTs handled here. An address that reads 0xFF throughout fails at
  // once, before anything is written to it. The divisor latch must be closed, or register 1 would
  // be the divisor's high byte.
  const uint8_t ier = In(base, uart_reg::InterruptEnable);
  const uint8_t iir = In(base, uart_reg::InterruptId);
  const uint8_t mcr = In(base, uart_reg::ModemControl);
  if ((ier & 0xF0) != 0 || (iir & 0x30) != 0 || (mcr & 0xE0) != 0) return false;
  // The second test writes a register and reads it back; the old enable bits are then put back, so
  // a UART in use keeps its setting.
  Out(base, uart_reg::InterruptEnable, 0);
  const uint8_t back = In(base, uart_reg::InterruptEnable);
  Out(base, uart_reg::InterruptEnable, ier);
  return back == 0;
}

void OpenPort(PortRecord*& port, uint8_t number, uint16_t in_size, uint16_t out_size) {
  PortStatus = PortOk;
  port = nullptr;
  if (in_size < kSmallestQueue || in_size > kLargestQueue || out_size < kSmallestQueue ||
      out_size > kLargestQueue) {
    PortStatus = PortBadSize;
    return;
  }
  // Beyond COM8 there is no address to look for a UART at.
  if (number >= kUartPortNumbers) {
    PortStatus = PortNoUart;
    return;
  }

  // The blocks are taken in the order record, input, output, each only if the one before
  // succeeded. Testing the last one is therefore enough to know that all three are there, and each
  // size is noted only once its block exists.
  QueueBlocks blocks;
  void* record_memory = pc::HeapAlloc(sizeof(PortRecord));
  if (record_memory != nullptr) blocks.record = new (record_memory) PortRecord{};
  if (blocks.record != nullptr) {
    blocks.in = static_cast<uint8_t*>(pc::HeapAlloc(in_size));
    if (blocks.in != nullptr) blocks.in_size = in_size;
  }
  if (blocks.in != nullptr) {
    blocks.out = static_cast<uint8_t*>(pc::HeapAlloc(out_size));
    if (blocks.out != nullptr) blocks.out_size = out_size;
  }
  if (blocks.out == nullptr) {
    PortStatus = PortNoMemory;
    Release(blocks);
    return;
  }
  PortRecord* p = blocks.record;

  if (number == 2 || number == 3) {
    // With the PS/2 layout COM4 is number 3 and takes element 1, address 0x3228 on IRQ 3; with the
    // AT layout it takes 0x2E8. The tables are updated because SaveUartRegisters later finds the
    // vector by searching them for the address.
    const bool ps2 = Com34Layout == 0 || (Com34Layout == 2 && IsPS2());
    const Com34Place& place = (ps2 ? kPs2Layout : kAtLayout)[number - 2];
    PortBases[number] = place.base;
    PortIrqs[number] = place.irq;
    PortVectors[number] = place.vector;
  }
  // No controller serves a line above 15: such a port could never interrupt.
  if (PortIrqs[number] > kHighestIrq) {
    PortStatus = PortBadArgument;
    Release(blocks);
    return;
  }

  p->BaseAddress = PortBases[number];
  p->Vector = PortVectors[number];
  p->PortNumber = number;

  // Tested before the state is saved and before a slot is taken, so a failure here has only the
  // heap blocks to undo.
  if (!RegistersAnswer(p->BaseAddress)) {
    PortStatus = PortNoUart;
    Release(blocks);
    return;
  }

  // Saved before the driver sets up anything, so that ClosePort can put back the registers and the
  // vector as they were found.
  SaveUartRegisters(p->BaseAddress, p->SavedState);

  // Both a table entry and an interrupt slot must be free before either is claimed; otherwise a
  // failure would have to give one of them back.
  int entry = 0;
  while (entry < kOpenPortEntries && OpenPorts[entry] != nullptr) ++entry;
  int slot = 0;
  while (slot < kInterruptSlots && slot_taken[slot]) ++slot;
  if (entry == kOpenPortEntries || slot == kInterruptSlots) {
    PortStatus = PortNoFreeSlot;
    Release(blocks);
    return;
  }
  slot_taken[slot] = true;
  // Slot and entry are kept counting from 1, while the arrays count from 0.
  p->IsrSlot = static_cast<uint8_t>(slot + 1);
  p->TableEntry = static_cast<uint8_t>(entry + 1);
  OpenPorts[entry] = p;

  p->SoftFlow = 0;
  p->RemoteXoff = p->XoffSent = false;
  p->FlowLines = p->LinesMask = 0;
  p->FlowStopped = false;
  p->TxBlocked = 0;
  p->OverflowCount = p->InCount = p->OutCount = 0;
  p->XonChar = kXon;
  p->XoffChar = kXoff;
  p->InSize = in_size;
  p->OutSize = out_size;
  // Both queues start empty, with head and tail at the first byte; the end pointer is one past the
  // last byte.
  p->InBuffer = p->InHead = p->InTail = blocks.in;
  p->InEnd = blocks.in + in_size;
  p->OutBuffer = p->OutHead = p->OutTail = blocks.out;
  p->OutEnd = blocks.out + out_size;
  p->Options = kOpenOptions;
  p->TxIdle = true;
  p->TxIntOn = false;
  p->DoneProc = ClosePort;
  p->ErrorHook = DefaultErrorHook;
  p->ErrorHookData = 0;
  p->AbortCheck = DefaultAbortCheck;

  p->Is8250B = DetectUartType(p->BaseAddress, false) == kUart8250B;
  // The rate and format the UART already has become the record's, so a port opened without line
  // parameters keeps running as it was.
  uart::GetLineParams(p, p->Rate, p->Parity, p->DataBits, p->StopBits, true);
  // SetLineParams writes this copy to close the divisor latch before it has worked out the new
  // format, so the latch bit must not be set in it.
  p->LineControl = 0;
  bool dtr = false, rts = false;
  // This loads the record's copy of the modem control register. Deactivate writes that copy back
  // less OUT2, so without this step DTR and RTS would drop.
  uart::GetModem(p, dtr, rts);
  p->Irq = PortIrqs[number];

  // The interrupt line is masked and the UART quieted before Activate hooks the vector. The record
  // is already filled in and in the table, as the handler may run as soon as Activate restores the
  // flags.
  Deactivate(p, false);
  Activate(p, true);
  PortStatus = PortOk;
  port = p;
}

void OpenPortFull(PortRecord*& port, uint8_t number, uint32_t rate, uint8_t parity,
                  uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                  uint16_t options) {
  uart::OpenPort(port, number, in_size, out_size);
  if (PortStatus != PortOk) return;
  // A rate of 0 leaves the rate alone. One outside 110 to 115200 fails, and the port that is
  // already open must then be taken down again.
  uart::SetLineParams(port, rate, parity, data_bits, stop_bits);
  if (PortStatus != PortOk) {
    // The error is kept aside so that the caller sees why the open failed, whatever the steps
    // below do to the status.
    const uint16_t status = PortStatus;
    Deactivate(port, true);
    OpenPorts[port->TableEntry - 1] = nullptr;
    slot_taken[port->IsrSlot - 1] = false;
    ReleasePort(port);
    port = nullptr;
    PortStatus = status;
    return;
  }
  // The caller's options replace the default ones except SlavePic, which Activate has set from the
  // IRQ and which the caller cannot know.
  port->Options = static_cast<uint16_t>((options & ~SlavePic) | (port->Options & SlavePic));
  const bool raise = (port->Options & RaiseModemOnOpen) != 0;
  // Both lines are set either way: without the option DTR and RTS are switched off, and OUT2 stays
  // on.
  uart::SetModem(port, raise, raise);
}

void ClosePort(PortRecord*& port) {
  PortStatus = PortOk;
  if (port == nullptr) return;
  PortRecord* p = port;
  // The vector is left alone here, since each branch below puts back the saved one:
  // RestoreUartRegisters does it in the first, SetIntVec in the second.
  Deactivate(p, false);
  if (p->Options & RestoreOnClose) {
    RestoreUartRegisters(p->BaseAddress, p->SavedState);
  } else {
    pc::SetIntVec(p->Vector, p->SavedState.Vector);
    p->ModemControl &= static_cast<uint8_t>(~McrOut2);
    Out(p->BaseAddress, uart_reg::ModemControl, p->ModemControl);
  }
  // Comes after the restore, which may have raised DTR and RTS again; this option wins over the
  // saved modem control.
  if (p->Options & DropModemOnClose) Out(p->BaseAddress, uart_reg::ModemControl, 0);
  ReadPendingRegisters(p->BaseAddress);

  // Read now, because the record no longer exists after ReleasePort.
  const uint8_t entry = p->TableEntry;
  if (p->IsrSlot >= 1 && p->IsrSlot <= kInterruptSlots) slot_taken[p->IsrSlot - 1] = false;
  ReleasePort(p);
  port = nullptr;
  if (entry >= 1 && entry <= kOpenPortEntries) OpenPorts[entry - 1] = nullptr;
}

// The vector is set before the line is unmasked; the UART's interrupt line
// reaches the controller only once OUT2 is on.
void Activate(PortRecord* port, bool install_vector) {
  const uint16_t flags = pc::SaveFlagsAndDisable();
  const uint16_t base = port->BaseAddress;
  port->IerValue = IerActive;
  Out(base, uart_reg::InterruptEnable, 0);
  Out(base, uart_reg::InterruptEnable, IerActive);
  port->LineStatus = In(base, uart_reg::LineStatus);
  port->ModemStatus = In(base, uart_reg::ModemStatus);
  In(base, uart_reg::Data);
  In(base, uart_reg::InterruptId);

  // The IRQ is taken from the table again at each activation, and the record's copy is what
  // Deactivate later masks.
  port->Irq = PortIrqs[port->PortNumber];
  const uint8_t irq = port->Irq;
  const uint16_t mask_port = MaskPort(irq);
  pc::PortOut(mask_port, pc::PortIn(mask_port) | MaskBit(irq));
  if (irq < 8) {
    port->Options &= static_cast<uint16_t>(~SlavePic);
  } else {
    port->Options |= SlavePic;
  }
  if (install_vector) pc::SetIntVec(port->Vector, SlotEntry(port->IsrSlot));
  pc::PortOut(mask_port, static_cast<uint8_t>(pc::PortIn(mask_port) & ~MaskBit(irq)));
  if (irq >= 8) {
    // Requests of the second controller reach the processor through the master's cascade line, so
    // that must be open too.
    pc::PortOut(pic::MasterMask,
                static_cast<uint8_t>(pc::PortIn(pic::MasterMask) & ~pic::CascadeBit));
  }
  // Read from the UART and only added to, so DTR and RTS keep their state.
  port->ModemControl = static_cast<uint8_t>(In(base, uart_reg::ModemControl) | McrOut2);
  Out(base, uart_reg::ModemControl, port->ModemControl);
  port->TxIdle = true;
  port->TxIntOn = false;
  pc::RestoreFlags(flags);
}

// The line is masked before the vector goes back; the cascade stays open for
// whatever else is on the second controller.
void Deactivate(PortRecord* port, bool restore_vector) {
  const uint16_t flags = pc::SaveFlagsAndDisable();
  const uint16_t base = port->BaseAddress;
  port->ModemControl &= static_cast<uint8_t>(~McrOut2);
  Out(base, uart_reg::ModemControl, port->ModemControl);
  Out(base, uart_reg::InterruptEnable, 0);
  ReadPendingRegisters(base);
  const uint8_t irq = port->Irq;
  if (irq <= kHighestIrq) {
    const uint16_t mask_port = MaskPort(irq);
    pc::PortOut(mask_port, pc::PortIn(mask_port) | MaskBit(irq));
  }
  if (restore_vector) pc::SetIntVec(port->Vector, port->SavedState.Vector);
  pc::RestoreFlags(flags);
}

void SaveUartState(PortRecord* port, UartState& state) {
  SaveUartRegisters(port->BaseAddress, state);
}

void RestoreUartState(PortRecord* port, const UartState& state) {
  const uint16_t base = port->BaseAddress;
  RestoreUartRegisters(base, state);
  port->LineStatus = In(base, uart_reg::LineStatus);
  port->ModemStatus = In(base, uart_reg::ModemStatus);
  In(base, uart_reg::Data);
  In(base, uart_reg::InterruptId);
}

void SaveUartRegisters(uint16_t base, UartState& state) {
  state.InterruptEnable = In(base, uart_reg::InterruptEnable);
  state.ModemControl = In(base, uart_reg::ModemControl);
  state.LineControl = In(base, uart_reg::LineControl);
  // Registers 0 and 1 are the divisor while the latch is open, so no handler may run until the
  // line control is back.
  const uint16_t flags = pc::SaveFlagsAndDisable();
  Out(base, uart_reg::LineControl, state.LineControl | LcrDivisorLatch);
  state.DivisorLow = In(base, uart_reg::Data);
  state.DivisorHigh = In(base, uart_reg::InterruptEnable);
  Out(base, uart_reg::LineControl, state.LineControl);
  pc::RestoreFlags(flags);
  // Detection leaves a running FIFO on and turns an idle one off again, so bits 7-6 read here
  // still tell whether it was on before.
  if (DetectUartType(base, false) == kUart16550A) state.FifoState = In(base, uart_reg::InterruptId);
  for (int n = 0; n < kUartPortNumbers; ++n) {
    if (PortBases[n] == base) {
      state.Vector = pc::GetIntVec(PortVectors[n]);
      break;
    }
  }
}

void RestoreUartRegisters(uint16_t base, const UartState& state) {
  Out(base, uart_reg::InterruptEnable, state.InterruptEnable);
  Out(base, uart_reg::ModemControl, state.ModemControl);
  const uint16_t flags = pc::SaveFlagsAndDisable();
  Out(base, uart_reg::LineControl, state.LineControl | LcrDivisorLatch);
  Out(base, uart_reg::Data, state.DivisorLow);
  Out(base, uart_reg::InterruptEnable, state.DivisorHigh);
  Out(base, uart_reg::LineControl, state.LineControl);
  pc::RestoreFlags(flags);
  if (DetectUartType(base, false) == kUart16550A) {
    // Both bits set means the FIFO was on. The trigger level cannot be read back from the UART, so
    // 8 is used.
    if ((state.FifoState & IirFifoBits) == IirFifoBits) {
      SetFifo(base, true, 8);
    } else {
      SetFifo(base, false, 0);
    }
  }
  for (int n = 0; n < kUartPortNumbers; ++n) {
    if (PortBases[n] == base) pc::SetIntVec(PortVectors[n], state.Vector);
  }
}

// A FIFO that was on stays on (now at trigger level 14); one that was off is
// turned off again after the test.
uint8_t DetectUartType(uint16_t base, bool check_first) {
  if (check_first && !RegistersAnswer(base)) return kNoUart;
  const uint8_t old_scratch = In(base, uart_reg::Scratch);
  Out(base, uart_reg::Scratch, 0xF0);
  // The 8250B has no scratch register, so the value written does not come back.
  if (In(base, uart_reg::Scratch) != 0xF0) return kUart8250B;
  Out(base, uart_reg::Scratch, old_scratch);

  const uint8_t old_iir = In(base, uart_reg::InterruptId);
  // Turns the FIFO on for the test; the chip then shows in bits 7-6 what it has. With 0x01 before
  // and 0xC1 after, the result is a 16550A and the FIFO is switched off again.
  Out(base, uart_reg::FifoControl, 0xC1);
  const uint8_t new_iir = In(base, uart_reg::InterruptId);
  if ((old_iir & IirFifoBits) != IirFifoBits) {
    Out(base, uart_reg::FifoControl, 0x01);
    Out(base, uart_reg::FifoControl, 0x00);
  }
  switch (new_iir & IirFifoBits) {
    case 0x80:
      return kUart16550;
    case 0xC0:
      return kUart16550A;
    default:
      // 01 in bits 7-6 is no FIFO the driver could use.
      return kUart16450;
  }
}

void SetFifo(uint16_t base, bool enable, uint8_t trigger_level) {
  uint8_t control = 0x00;
  if (enable) {
    // The level is rounded down to one the chip has, 1, 4, 8 or 14: asking for 10 gives 0x81,
    // which is 8.
    control = trigger_level < 4 ? 0x01 : trigger_level < 8 ? 0x41 : trigger_level < 14 ? 0x81 : 0xC1;
  }
  Out(base, uart_reg::FifoControl, 0x01);
  Out(base, uart_reg::FifoControl, control);
}

bool IsPS2() {
  // Model bytes 0xFD to 0xFF end here, before the interrupt 15h call that those machines lack.
  if (pc::PeekMemory(0xF000, 0xFFFE) > kLastAtModel) return false;
  pc::Registers r;
  r.ax = 0xC000;
  // Cleared so that a BIOS that returns without setting them is seen as having no configuration
  // table.
  r.es = 0;
  r.bx = 0;
  pc::Int15(r);
  if (r.carry() || (r.es == 0 && r.bx == 0)) return false;
  const uint8_t model = pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 2));
  const uint8_t submodel = pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 3));
  if (submodel & 0x80) return false;
  return model < kLastAtModel || (model == kLastAtModel && submodel > kPs2SubmodelAfter);
}

}  // namespace uart
