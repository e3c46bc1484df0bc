/*
 * Builds the content provider for a never-finishing reply and attaches it to a response. httplib
 * calls the provider again and again with the offset reached so far, and each call sends one block
 * or returns false to break the reply off.
 */
#include "EndlessBody.h"

#include <chrono>
#include <thread>

namespace EndlessBody {

httplib::ContentProviderWithoutLength provider(const std::string &prefix, int byteEveryMs,
                                               std::function<bool()> keepGoing,
                                               std::function<void(std::size_t)> sent)
{
    return [prefix, byteEveryMs, keepGoing, sent](std::size_t offset, httplib::DataSink &sink) {
        // Cap is tested before a block, not within it: after a 10-byte prefix the last full block
        // starts below Cap and ends 10 bytes past it.
        if (offset >= Cap || !keepGoing())
            return false;
        std::string block;
        if (offset < prefix.size()) {
            block = prefix.substr(offset);
        } else if (byteEveryMs > 0) {
            // Sleeping in 10 ms steps lets a false keepGoing() end the wait early. The delay
            // rounds up: 25 ms takes three steps, 30 ms.
            for (int waited = 0; waited < byteEveryMs; waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!keepGoing())
                    return false;
            }
            block = " ";
        } else {
            block.assign(64 * 1024, 'a');
        }
        if (!sink.is_writable() || !sink.write(block.data(), block.size()))
            return false;
        sent(block.size());
        return true;
    };
}

void serve(httplib::Response &res, const std::string &contentType, std::uint64_t declaredLength,
           httplib::ContentProviderWithoutLength provide)
{
    if (declaredLength > 0)
        res.set_content_provider(std::size_t(declaredLength), contentType,
                                 [provide](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                     return provide(offset, sink);
                                 });
    else
        res.set_chunked_content_provider(contentType, provide);
}

} // namespace EndlessBody
