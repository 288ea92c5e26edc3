// Test helper: writes small archives with libarchive's writer, and lists archives with
// its reader.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

// The data bytes are written only for File, and link is used only for Symlink and Hardlink.
struct TestEntry {
    enum Kind { File, Directory, Symlink, Hardlink, Fifo };
    std::string name;
    std::string data;
    Kind kind = File;
    std::string link; // target of a symbolic or hard link
};

// Format: "zip", "tar", "tar.gz", "7z", "cpio". Returns an empty string on success,
// otherwise libarchive's message.
inline std::string WriteArchive(const std::filesystem::path& file, const std::string& format,
                                const std::vector<TestEntry>& entries) {
    archive* a = archive_write_new();
    // r holds the first status other than ARCHIVE_OK; the open and the remaining entries are then
    // skipped, so even a warning counts as failure.
    int r = ARCHIVE_OK;
    if (format == "zip") {
        r = archive_write_set_format_zip(a);
    } else if (format == "tar") {
        r = archive_write_set_format_pax_restricted(a);
    } else if (format == "tar.gz") {
        r = archive_write_set_format_pax_restricted(a);
        if (r == ARCHIVE_OK) r = archive_write_add_filter_gzip(a);
    } else if (format == "7z") {
        r = archive_write_set_format_7zip(a);
        // Stored rather than compressed, so the bytes of the files stand in the archive unchanged.
        if (r == ARCHIVE_OK) r = archive_write_set_format_option(a, "7zip", "compression", "store");
    } else if (format == "cpio") {
        r = archive_write_set_format_cpio_newc(a);
    } else {
        archive_write_free(a);
        return "unknown format " + format;
    }
    if (r == ARCHIVE_OK) r = archive_write_open_filename(a, file.c_str());
    for (const TestEntry& e : entries) {
        if (r != ARCHIVE_OK) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_mtime(entry, 1577836800, 0);
        switch (e.kind) {
        case TestEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The header carries the size, so it must be set before archive_write_header and match
            // the data that follows.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
            break;
        case TestEntry::Directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, 0);
            break;
        case TestEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.link.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case TestEntry::Hardlink:
            // A hard link is a regular file entry that names its target and holds no bytes of its
            // own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink(entry, e.link.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case TestEntry::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, 0);
            break;
        }
        r = archive_write_header(a, entry);
        // An empty file needs no data call. A short count becomes a failure: for "hello" any
        // result but 5 ends the build.
        if (r == ARCHIVE_OK && e.kind == TestEntry::File && !e.data.empty() &&
            archive_write_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
            r = ARCHIVE_FATAL;
        // Freed on failure too, since the loop is left only at the top of the next round.
        archive_entry_free(entry);
    }
    std::string error;
    // The message belongs to the handle, so it is copied before the handle is freed.
    if (r != ARCHIVE_OK) error = archive_error_string(a) ? archive_error_string(a) : "write failed";
    // Closing writes what the format keeps for the end, such as zip's central directory, so it can
    // fail by itself; an earlier message is kept.
    if (archive_write_close(a) != ARCHIVE_OK && error.empty()) error = "close failed";
    archive_write_free(a);
    return error;
}

struct ListedEntry {
    std::string name;
    std::string data;
    bool regular = false;
};

// Reads every entry of an archive held in memory. `error` gets libarchive's message
// when the read fails part-way (the entries read so far are returned).
inline std::vector<ListedEntry> ListArchive(const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::vector<ListedEntry> list;
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        error = archive_error_string(a) ? archive_error_string(a) : "open failed";
        archive_read_free(a);
        return list;
    }
    archive_entry* entry = nullptr;
    int r = ARCHIVE_OK;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        ListedEntry l;
        l.name = archive_entry_pathname(entry);
        l.regular = archive_entry_filetype(entry) == AE_IFREG;
        char buf[4096];
        la_ssize_t got = 0;
        // Reads in pieces of at most 4096 bytes, so 10000 bytes take at least three; 0 ends the
        // entry and a negative count is an error.
        while ((got = archive_read_data(a, buf, sizeof buf)) > 0)
            l.data.append(buf, static_cast<std::size_t>(got));
        if (got < 0) {
            error = archive_error_string(a) ? archive_error_string(a) : "data read failed";
            // The broken entry is listed too, with the data read before the failure.
            list.push_back(l);
            archive_read_free(a);
            return list;
        }
        list.push_back(l);
    }
    // Only ARCHIVE_EOF is a normal end; a damaged header leaves the loop with another status and
    // is reported.
    if (r != ARCHIVE_EOF) error = archive_error_string(a) ? archive_error_string(a) : "header read failed";
    archive_read_free(a);
    return list;
}

} // namespace orvane::testing
