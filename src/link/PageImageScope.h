#pragma once
// An operation's page image: created and sized at its start, released however the operation ends.
#include <cstdint>
#include <memory>

#include "image/Hexlist2.h"

namespace rizozu {

class PageImageScope {
 public:
  PageImageScope(std::unique_ptr<THexList>& image, uint32_t size) : image_(image) {
    image_ = std::make_unique<THexList>();
    image_->SetSize(size);
  }
  ~PageImageScope() { image_.reset(); }
  PageImageScope(const PageImageScope&) = delete;
  PageImageScope& operator=(const PageImageScope&) = delete;

 private:
  std::unique_ptr<THexList>& image_;
};

}  // namespace rizozu
