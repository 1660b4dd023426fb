// The request layer's waits, shortened for one test.
#pragma once

#include <chrono>

#include "api/http.h"

namespace test {

class ShortLimits {
public:
    ShortLimits(std::chrono::milliseconds send, std::chrono::milliseconds body)
        : saved_(ziz::http::limits()) {
        ziz::http::limits() = {send, body};
    }
    ShortLimits(const ShortLimits&) = delete;
    ShortLimits& operator=(const ShortLimits&) = delete;
    ~ShortLimits() { ziz::http::limits() = saved_; }

private:
    ziz::http::Limits saved_;
};

}  // namespace test
