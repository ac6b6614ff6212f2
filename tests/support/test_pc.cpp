// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "tests/support/test_pc.h"
namespace testpc {
struct TestPc::Impl {};
void MemoryLink::Feed(const std::string&) { std::abort(); }
void MemoryLink::SetCarrier(bool) { std::abort(); }
size_t MemoryLink::Read(uint8_t*, size_t) { std::abort(); }
size_t MemoryLink::Write(const uint8_t*, size_t) { std::abort(); }
void MemoryLink::SetLine(uint32_t, uint8_t, char, uint8_t) { std::abort(); }
TestPc::TestPc(Options) { std::abort(); }
TestPc::~TestPc() = default;
void TestPc::WriteFile(const std::string&, const std::string&) { std::abort(); }
std::string TestPc::ReadFile(const std::string&) const { std::abort(); }
bool TestPc::Exists(const std::string&) const { std::abort(); }
MemoryLink& TestPc::Com(int) { std::abort(); }
void TestPc::TypeKeys(const std::string&) { std::abort(); }
std::string TestPc::Row(int) const { std::abort(); }
uint8_t TestPc::Attr(int, int) const { std::abort(); }
std::vector<std::string> TestPc::Trace() const { std::abort(); }
int TestPc::Run(const std::function<void()>&) { std::abort(); }
}
