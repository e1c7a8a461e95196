// The flash side of the default board: SPI flash, secure load, flash and variable services.
#include "sim/board.h"
#include "sim/flash/firmware_buffers.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/post_code_port.h"
#include "sim/flash/rtc_cmos.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "sim/flash/variable_service.h"

namespace sim {

void InstallFlashModels(Board &b) {
  SpiFlash &flash = b.Add(std::make_shared<SpiFlash>(b));
  b.Add(std::make_shared<FirmwareBuffers>(b));
  b.Add(std::make_shared<SecureLoadService>(b));
  b.Add(std::make_shared<FlashService>(b, flash));
  b.Add(std::make_shared<VariableService>(b));

  auto post = std::make_shared<PostCodePort>();
  b.ports.Attach(PostCodePort::kPort, PostCodePort::kPort, post);
  b.Add(post);
  auto cmos = std::make_shared<RtcCmos>();
  b.ports.Attach(RtcCmos::kIndexPort, RtcCmos::kDataPort, cmos);
  b.Add(cmos);
  // The code on display is the port's state; the ones before it and the CMOS writes are
  // records.
  b.recordDroppers.push_back([post = post.get(), cmos = cmos.get()] {
    if (post->codes.size() > 1) post->codes.erase(post->codes.begin(), post->codes.end() - 1);
    cmos->writes.clear();
  });
  // The byte the library writes ahead of each erase and write only needs remembering.
  auto latch = std::make_shared<LatchPorts>(0);
  b.ports.Attach(0xE0, 0xE0, latch);
}

}  // namespace sim
