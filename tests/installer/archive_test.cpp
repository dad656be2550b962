// Whole assets through unpack_archive: round trips against the tools that made them, with bsdtar
// as a second reader, and refused archives that leave nothing behind.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/archive.h"
#include "installer/archive_fixture.h"

namespace tarnwick::installer::archive_testing {
namespace {

// A tool's release: a program, a library with its versioned link and a hard link, a 200-character
// path (ustar's prefix, GNU's long name, pax's path) and an empty folder.
const std::string make_release =
    "mkdir -p src/bin src/lib src/empty src/long/$(printf 'a%.0s' $(seq 99)) && "
    "printf '#!/bin/sh\\necho tool 1.2.3\\n' > src/bin/tool && chmod 755 src/bin/tool && "
    "seq 1 100000 > src/lib/libfoo.so.1 && ln -s libfoo.so.1 src/lib/libfoo.so && "
    "ln src/lib/libfoo.so.1 src/lib/hard && "
    "printf deep > src/long/$(printf 'a%.0s' $(seq 99))/$(printf 'b%.0s' $(seq 95)) && "
    // Times and owners fixed, so every run makes the same bytes and a changed byte lands alike.
    "find src -exec touch -h -d @0 {} +";
const std::string release_entries = "bin lib long empty";

std::string tar_of(const std::string& format) {
    return "tar --format=" + format + " --sort=name --owner=0 --group=0 --numeric-owner -C src -cf t.tar " +
           release_entries;
}

class UnpackArchive : public ArchiveTest {
protected:
    // What the tools made and what bsdtar reads from the same file, compared with what we unpacked.
    void expect_release(const fs::path& out, const std::string& archive, bool hard_link) {
        sh("diff -r --no-dereference src '" + out.string() + "'");
        const auto second = fresh("second");
        sh("bsdtar -xf '" + archive + "' -C second && diff -r --no-dereference second '" + out.string() +
           "'");
        EXPECT_EQ(mode_of(out / "bin/tool"), 0755u);
        EXPECT_EQ(mode_of(out / "lib/libfoo.so.1"), 0644u);
        EXPECT_EQ(fs::read_symlink(out / "lib/libfoo.so"), "libfoo.so.1");
        if (hard_link) {
            EXPECT_TRUE(fs::equivalent(out / "lib/hard", out / "lib/libfoo.so.1"));
        }
        // The program runs where it was unpacked.
        EXPECT_EQ(sh("cd '" + out.string() + "' && ./bin/tool --version"), "tool 1.2.3\n");
    }
};

TEST_F(UnpackArchive, EveryKindRoundTripsByteForByte) {
    sh(make_release);
    struct Case {
        std::string label;
        std::string make;  // writes the file "a"
        ArchiveKind kind;
    };
    const std::string half = "head -c 300000 t.tar > t1 && tail -c +300001 t.tar > t2";
    const std::vector<Case> cases = {
        {"ustar, gzip", tar_of("ustar") + " && gzip -c t.tar > a", ArchiveKind::TarGz},
        {"gnu, gzip", tar_of("gnu") + " && gzip -c t.tar > a", ArchiveKind::TarGz},
        {"pax, gzip", tar_of("pax") + " && gzip -c t.tar > a", ArchiveKind::TarGz},
        {"xz crc32", tar_of("pax") + " && xz --check=crc32 -c t.tar > a", ArchiveKind::TarXz},
        {"xz crc64", tar_of("gnu") + " && xz --check=crc64 -c t.tar > a", ArchiveKind::TarXz},
        {"xz sha256", tar_of("ustar") + " && xz --check=sha256 -c t.tar > a", ArchiveKind::TarXz},
        {"xz none", tar_of("gnu") + " && xz --check=none -c t.tar > a", ArchiveKind::TarXz},
        // Several blocks, each header with its sizes.
        {"xz, blocks", tar_of("pax") + " && xz -T2 --block-size=100000 -c t.tar > a", ArchiveKind::TarXz},
        {"xz, two streams",
         tar_of("gnu") + " && " + half +
             " && xz -c t1 > a && printf '\\0\\0\\0\\0' >> a && xz -9e -c t2 >> a",
         ArchiveKind::TarXz},
        {"bzip2 -1", tar_of("gnu") + " && bzip2 -1 -c t.tar > a", ArchiveKind::TarBz2},
        {"bzip2 -9", tar_of("pax") + " && bzip2 -9 -c t.tar > a", ArchiveKind::TarBz2},
        {"bzip2, two streams",
         tar_of("gnu") + " && " + half + " && bzip2 -1 -c t1 > a && bzip2 -9 -c t2 >> a",
         ArchiveKind::TarBz2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sh("rm -f a t.tar t1 t2 && " + c.make);
        const auto out = fresh("out");
        ASSERT_EQ(unpack(c.kind, "a", out), Unpacked<>{});
        expect_release(out, "a", true);
    }
}

TEST_F(UnpackArchive, ZipAndVsixKeepLinksAndModesWithStoredAndDeflatedEntries) {
    sh(make_release);
    // -n stores the library uncompressed; everything else is deflated; -y keeps the link a link.
    sh("cd src && zip -q -r -y -n .so.1 ../a.zip " + release_entries);
    sh("unzip -v a.zip | grep -q ' Stored ' && unzip -v a.zip | grep -q ' Defl:N '");
    for (auto kind : {ArchiveKind::Zip, ArchiveKind::Vsix}) {
        const auto out = fresh("out");
        ASSERT_EQ(unpack(kind, "a.zip", out), Unpacked<>{});
        expect_release(out, "a.zip", false);
    }

    // The stored library's data changed, then its size in the directory.
    const std::string name = "lib/libfoo.so.1";
    auto changed = bytes("a.zip");
    changed[changed.find("\n50000\n") + 1] = '6';
    const auto out = fresh("out");
    EXPECT_EQ(unpack_archive(ArchiveKind::Zip, changed, out, "tool"),
              Unpacked<>(std::unexpected(
                  errors::install_archive_invalid("zip: " + name + " does not match its checksum"))));
    changed = bytes("a.zip");
    const auto directory = changed.rfind(name) - 46;
    ASSERT_EQ(changed.substr(directory, 4), "PK\1\2");
    changed[directory + 24] = static_cast<char>(changed[directory + 24] + 1);
    EXPECT_EQ(unpack_archive(ArchiveKind::Zip, changed, out, "tool"),
              Unpacked<>(std::unexpected(
                  errors::install_archive_invalid("zip: " + name + " is not the size it says"))));
    EXPECT_EQ(listing(out), std::vector<std::string>{});
}

TEST_F(UnpackArchive, ZipEntriesAsTheDirectorySaysThem) {
    sh("mkdir -p z && seq 1 2000 > z/f && latin=$(printf '\\351') && printf hi > z/$latin && ln -s f z/l && "
       "cd z && zip -q -X -Z bzip2 ../bz.zip f && zip -q -X ../plain.zip f && zip -q -X ../latin.zip $latin "
       "&& "
       "zip -q -X -y ../link.zip l");
    const auto out = fresh("out");
    EXPECT_EQ(
        unpack(ArchiveKind::Zip, "bz.zip", out),
        Unpacked<>(std::unexpected(errors::install_archive_invalid("zip: the method 12 is not supported"))));
    EXPECT_EQ(unpack_archive(ArchiveKind::Zip, bytes("plain.zip") + std::string(65536, 'x'), out, "tool"),
              Unpacked<>(std::unexpected(errors::install_archive_invalid("zip: not a zip file"))));
    // A name that is not UTF-8 keeps its other bytes as U+FFFD.
    EXPECT_EQ(listing(out), std::vector<std::string>{});
    ASSERT_EQ(unpack(ArchiveKind::Zip, "latin.zip", out), Unpacked<>{});
    EXPECT_EQ(listing(out), std::vector<std::string>{"\xEF\xBF\xBD"});
    // A link entry made on a system without links is a file holding the link's text.
    auto link = bytes("link.zip");
    const auto directory = link.rfind("PK\1\2");
    link[directory + 5] = 0;
    const auto other = fresh("other");
    ASSERT_EQ(unpack_archive(ArchiveKind::Zip, link, other, "tool"), Unpacked<>{});
    EXPECT_FALSE(fs::is_symlink(other / "l"));
    EXPECT_EQ(testing::read_file(other / "l"), "f");
}

TEST_F(UnpackArchive, SingleFileAssetsBecomeTheProgram) {
    sh("printf '#!/bin/sh\\necho one\\n' | gzip > m.gz && printf 'echo two\\n' | gzip >> m.gz");
    const auto out = fresh("out");
    ASSERT_EQ(unpack(ArchiveKind::Gz, "m.gz", out), Unpacked<>{});
    EXPECT_EQ(testing::read_file(out / "tool"), "#!/bin/sh\necho one\necho two\n");
    EXPECT_EQ(mode_of(out / "tool"), 0755u);
    EXPECT_EQ(sh("'" + (out / "tool").string() + "'"), "one\ntwo\n");

    // A File asset replaces what stood there; an empty one is an empty program.
    put("empty", "");
    ASSERT_EQ(unpack(ArchiveKind::File, "empty", out), Unpacked<>{});
    EXPECT_EQ(testing::read_file(out / "tool"), "");
    EXPECT_EQ(mode_of(out / "tool"), 0755u);
    EXPECT_EQ(listing(out), std::vector<std::string>{"tool"});
}

TEST_F(UnpackArchive, ModesKeepOnlyWhetherAFileRuns) {
    sh("mkdir -p m && printf x > m/suid && printf x > m/private && chmod 4755 m/suid && chmod 600 m/private "
       "&& "
       "tar -C m -czf a suid private");
    const auto out = fresh("out");
    ASSERT_EQ(unpack(ArchiveKind::TarGz, "a", out), Unpacked<>{});
    EXPECT_EQ(mode_of(out / "suid"), 0755u);
    EXPECT_EQ(mode_of(out / "private"), 0644u);
}

TEST_F(UnpackArchive, DevicesAndFifosArePassedOver) {
    sh("mkdir -p d && mkfifo d/pipe && printf x > d/file && tar -C d -czf a pipe file");
    const auto out = fresh("out");
    ASSERT_EQ(unpack(ArchiveKind::TarGz, "a", out), Unpacked<>{});
    EXPECT_EQ(listing(out), std::vector<std::string>{"file"});
}

// Every archive here is refused with its message and leaves the folder as empty as it was.
TEST_F(UnpackArchive, HostileArchivesAreRefusedAndLeaveNothing) {
    struct Case {
        std::string label;
        std::string make;  // writes the file "h"
        ArchiveKind kind;
        std::string message;
    };
    // A good entry comes first, so each case shows that what was written goes again.
    const std::string good = "mkdir -p ok && printf 1 > ok/f && ";
    const auto renamed = [&](const std::string& name, const std::string& format = "ustar") {
        return good + "printf hi > x && bsdtar --format=" + format + " -cf h -P -s '|^x$|" + name +
               "|' ok/f x";
    };
    const std::vector<Case> cases = {
        {"../x", renamed("../x") + " && gzip h && mv h.gz h", ArchiveKind::TarGz,
         "../x leaves the folder the archive is unpacked into"},
        {"a/../b", renamed("a/../b") + " && xz h && mv h.xz h", ArchiveKind::TarXz,
         "a/../b leaves the folder the archive is unpacked into"},
        {"/abs", renamed("/abs") + " && bzip2 h && mv h.bz2 h", ArchiveKind::TarBz2,
         "/abs is an absolute path"},
        {"C:x", renamed("C:x") + " && gzip h && mv h.gz h", ArchiveKind::TarGz, "C:x is an absolute path"},
        {"zip ../x", renamed("../x", "zip"), ArchiveKind::Zip,
         "../x leaves the folder the archive is unpacked into"},
        {"link out", good + "ln -s ../../etc up && tar -czf h ok up", ArchiveKind::TarGz,
         "the link to ../../etc leaves the destination"},
        {"zip link out", good + "ln -s ../../etc up && zip -q -r -y h ok up && mv h.zip h", ArchiveKind::Zip,
         "the link to ../../etc leaves the destination"},
        {"through a link",
         good + "mkdir -p real && printf y > real/x && ln -s real d && "
                "bsdtar -czf h -s '|^real/x$|d/x|' ok/f d real/x",
         ArchiveKind::TarGz, "d is written through a link"},
        {"hard link to a link", good + "ln -s ok/f l && ln l hl && tar -czf h ok l hl", ArchiveKind::TarGz,
         "hl is a hard link to a link"},
        {"sparse", good + "truncate -s 1M sp && tar --format=gnu -S -czf h ok sp", ArchiveKind::TarGz,
         "tar: an entry of type 'S' is not supported"},
        {"zip64", good + "zip -q -r -fz h ok && mv h.zip h", ArchiveKind::Zip,
         "zip: archives of the zip64 kind are not supported"},
        {"encrypted", good + "zip -q -r -P secret h ok && mv h.zip h", ArchiveKind::Zip,
         "zip: encrypted entries are not supported"},
        {"tar as zip", good + "tar -cf h ok", ArchiveKind::Zip, "zip: not a zip file"},
        {"gzip as xz", good + "tar -czf h ok", ArchiveKind::TarXz, "xz: not an xz file"},
        // The first block's randomised bit (bit 112 of the stream) set after bzip2 wrote it.
        {"randomised bzip2",
         good + "tar -cjf h ok && python3 -c \"import sys; d = bytearray(open('h', 'rb').read()); d[14] |= "
                "0x80; "
                "open('h', 'wb').write(d)\"",
         ArchiveKind::TarBz2, "bzip2: randomised blocks are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sh("rm -rf h h.* x ok up d real l hl sp && " + c.make);
        const auto out = fresh("out");
        const auto result = unpack(c.kind, "h", out);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), errors::install_archive_invalid(c.message));
        EXPECT_EQ(result.error().message(), "the archive could not be unpacked: " + c.message);
        EXPECT_EQ(listing(out), std::vector<std::string>{});
    }
}

TEST_F(UnpackArchive, DamagedAndTruncatedStreamsAreRefusedAndLeaveNothing) {
    sh(make_release);
    sh(tar_of("gnu") +
       " && xz -c t.tar > a.txz && bzip2 -c t.tar > a.tbz && gzip -n -c t.tar > a.tgz && "
       "cp src/lib/libfoo.so.1 lib && gzip -n -c lib > a.gz && cd src && "
       // The entries in a fixed order (names reversed, which puts lib/hard's data in the middle): zip
       // -r takes a folder's in the order the file system lists them, which moves the damaged entry.
       "find " +
       release_entries + " | LC_ALL=C sort -r | zip -q -X -y ../a.zip -@");
    struct Case {
        std::string file;
        ArchiveKind kind;
        std::string flipped;    // a byte in the middle of the data changed
        std::string truncated;  // the last third cut off
    };
    const std::vector<Case> cases = {
        {"a.txz", ArchiveKind::TarXz, "xz: the compressed data is damaged", "xz: the data ends too soon"},
        // Here the damage makes a block's codes run on past the end of the data, as "bzip2 -t" finds
        // too ("file ends unexpectedly"); a damage the CRC finds is in the decoders' suite.
        {"a.tbz", ArchiveKind::TarBz2, "bzip2: the data ends too soon", "bzip2: the data ends too soon"},
        {"a.tgz", ArchiveKind::TarGz, "gzip: incorrect data check", "gzip: the data ends too soon"},
        {"a.gz", ArchiveKind::Gz, "gzip: incorrect data check", "gzip: the data ends too soon"},
        {"a.zip", ArchiveKind::Zip, "zip: lib/hard: Zlib error: data error", "zip: not a zip file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto whole = bytes(c.file);
        auto flipped = whole;
        flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x55);
        const auto out = fresh("out");
        auto result = unpack_archive(c.kind, flipped, out, "tool");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), errors::install_archive_invalid(c.flipped));
        EXPECT_EQ(listing(out), std::vector<std::string>{});

        result = unpack_archive(c.kind, whole.substr(0, whole.size() * 2 / 3), out, "tool");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), errors::install_archive_invalid(c.truncated));
        EXPECT_EQ(listing(out), std::vector<std::string>{});
    }
}

// A bomb under a lowered budget: each decoder stops one byte past it, and an archive whose entries
// add up to more is refused before they are written.
TEST_F(UnpackArchive, OutputPastTheBudgetIsRefused) {
    constexpr std::uint64_t budget = 1 << 20;
    sh("mkdir -p big && head -c " + std::to_string(2 * budget) +
       " /dev/zero > big/zero && "
       "tar -C big -cf big.tar zero && xz -c big.tar > b.txz && bzip2 -c big.tar > b.tbz && gzip -c big.tar "
       "> b.tgz && "
       "head -c " +
       std::to_string(budget) +
       " /dev/zero | gzip > exact.gz && "
       "head -c " +
       std::to_string(budget + 1) +
       " /dev/zero | gzip > over.gz && "
       "cd big && zip -q ../b.zip zero");
    struct Case {
        std::string file;
        ArchiveKind kind;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {"b.txz", ArchiveKind::TarXz, "xz: the data is larger than the editor unpacks"},
             {"b.tbz", ArchiveKind::TarBz2, "bzip2: the data is larger than the editor unpacks"},
             {"b.tgz", ArchiveKind::TarGz, "gzip: the data is larger than the editor unpacks"},
             {"over.gz", ArchiveKind::Gz, "gzip: the data is larger than the editor unpacks"},
             {"b.zip", ArchiveKind::Zip, "the archive unpacks to more than the editor allows"},
         }) {
        SCOPED_TRACE(c.file);
        const auto out = fresh("out");
        const auto result = unpack(c.kind, c.file, out, budget);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), errors::install_archive_invalid(c.message));
        EXPECT_EQ(listing(out), std::vector<std::string>{});
    }
    const auto out = fresh("out");
    ASSERT_EQ(unpack(ArchiveKind::Gz, "exact.gz", out, budget), Unpacked<>{});
    EXPECT_EQ(fs::file_size(out / "tool"), budget);
}

}  // namespace
}  // namespace tarnwick::installer::archive_testing
