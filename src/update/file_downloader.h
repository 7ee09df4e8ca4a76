#pragma once
// Downloads the installer of an update into a folder, with its progress.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "core/stream.h"
#endif

#include "update_settings.h"

#include <memory>
#include <string>

namespace pulsa {

class IFileDownloader {
public:
    virtual ~IFileDownloader() = default;
    // Downloads `url` into directory + "/" + fileName, replacing any file of that name. Answers true
    // when the file is there complete; false otherwise, never an error.
    virtual Future<bool> download(const std::string& url, const std::string& directory,
                                  const std::string& fileName) = 0;
    // Progress of the running download in percent (0 to 100), when its length is known.
    virtual Stream<int>& downloadProgressStream() = 0;
    // Closes the progress stream and stops a running download.
    virtual void dispose() = 0;
};

// Downloads only what the release key signed, over HTTPS. Before the body it fetches the detached
// signature at url + ".sig"; the body streams, on a thread of its own, to a temporary file beside
// the target (hashed on the way, so memory stays small whatever the size) and takes the file's name
// only when the final response was 200 from an https address, the body was complete and within the
// size limit, and the signature matches. Whatever fails leaves no file behind. One download at a
// time.
class FileDownloader : public IFileDownloader {
public:
    static constexpr qint64 kMaxSignatureFileBytes = 1024;

    // Makes its own network access on the calling (UI) thread.
    explicit FileDownloader(UpdateSettings settings);
    // Stops a running download.
    ~FileDownloader() override;

    Future<bool> download(const std::string& url, const std::string& directory, const std::string& fileName) override;
    Stream<int>& downloadProgressStream() override;
    void dispose() override;

private:
    // Shared with a running download, which may outlive the downloader.
    struct State;
    static Future<bool> run(std::shared_ptr<State> state, std::string url, std::string directory, std::string fileName);

    std::shared_ptr<State> m_state;
};

}  // namespace pulsa
