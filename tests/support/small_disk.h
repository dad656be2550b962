// A small tmpfs mounted for one test (the suites run as root), so a write can meet a full disk for
// real; unmounted when it goes.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tarnwick::testing {

class SmallDisk {
public:
    SmallDisk(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
        std::filesystem::create_directories(at_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        EXPECT_TRUE(mounted_) << "mount -t tmpfs at " << at_ << ": " << std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return at_; }

    // Fills what is left with one file, then frees `keep` bytes of it: the disk is full but for those.
    void fill_leaving(std::size_t keep) {
        const auto filler = at_ / ".filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(4096, 'f');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(filler, ec);
        if (!ec) std::filesystem::resize_file(filler, size > keep ? size - keep : 0, ec);
    }
    // Gives all the room back.
    void free_all() {
        std::error_code ec;
        std::filesystem::remove(at_ / ".filler", ec);
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace tarnwick::testing
