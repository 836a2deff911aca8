// A 32-bit Android process keeps stacks and heap above 2 GiB as a matter of
// course, while qemu-arm puts everything of a test below it. Here the facade
// object is placed at such addresses on purpose, so that its Java handle and
// its use through that handle run on the addresses where a sign-extending
// conversion would break.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include "support/config_documents.h"
#include "jni/jni_handle.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
namespace jni_handle = NORVA::RadizIzedevuDaza::jni_handle;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;

// One page at a fixed address, given back on destruction.
class FixedPage {
 public:
  explicit FixedPage(std::uintptr_t address) {
    void* page = mmap(reinterpret_cast<void*>(address), kPageBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (page != MAP_FAILED && reinterpret_cast<std::uintptr_t>(page) == address) page_ = page;
  }
  ~FixedPage() {
    if (page_ != nullptr) munmap(page_, kPageBytes);
  }
  FixedPage(const FixedPage&) = delete;
  FixedPage& operator=(const FixedPage&) = delete;

  void* get() const { return page_; }

 private:
  static constexpr std::size_t kPageBytes = 4096;
  void* page_ = nullptr;
};

TEST(HighAddress, FacadeAbove2GiBKeepsAPositiveHandleAndWorksThroughIt) {
  static_assert(sizeof(void*) == 4, "this test is about 32-bit addresses");
  struct Case {
    const char* name;
    std::uintptr_t address;
    std::int64_t handle;
  };
  const Case cases[] = {
      {"exactly 2 GiB", 0x8000'0000u, INT64_C(0x8000'0000)},
      {"2.5 GiB", 0xa000'0000u, INT64_C(0xa000'0000)},
      {"just below the top page", 0xfffe'0000u, INT64_C(0xfffe'0000)},
  };
  const std::string config = aml_test::make_config(48000, 2, 1024);
  std::vector<float> interleaved(2 * 1024, 0.25f);

  for (const Case& c : cases) {
    FixedPage page(c.address);
    ASSERT_NE(page.get(), nullptr) << c.name << ": cannot map a page there";
    auto* engine = new (page.get()) RadizIzedevuDaza();

    const std::int64_t handle = jni_handle::from_pointer(engine);
    EXPECT_EQ(handle, c.handle) << c.name;
    RadizIzedevuDaza* through_handle = jni_handle::to_pointer<RadizIzedevuDaza>(handle);
    ASSERT_EQ(through_handle, engine) << c.name;

    EXPECT_EQ(through_handle->init(), kOk) << c.name;
    EXPECT_EQ(through_handle->prepare(config), kOk) << c.name;
    EXPECT_EQ(through_handle->process(interleaved.data(), 1024, 2), kOk) << c.name;
    EXPECT_EQ(through_handle->process_tail(), kOk) << c.name;
    EXPECT_FALSE(through_handle->get_result().empty()) << c.name;
    through_handle->~RadizIzedevuDaza();
  }
}

}  // namespace
