#pragma once

#include <ZKFramework/HttpServer/HttpBody.h>
#include <ZKFramework/HttpServer/HttpReply.h>
#include <ZKFramework/HttpServer/HttpSecurityHeaders.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ZK {

// The sending side of a connection: the reply its writer handed over and how
// far it has gone out. The head, the content and a small file leave together
// in one send; a larger file goes from disk a turn's share at a time. The
// connection decides when and from which thread it sends.
class HttpReplySender {
public:
    // How far a turn of sending got.
    enum class Progress {
        Done,    // the whole reply is out
        Blocked, // the socket takes nothing more now
        Yielded, // a turn's share of the file went out; more follows
        Waiting, // the streamed content has no bytes ready: resume is called when it has
        Failed,  // the client went, or the file shrank, or the streamed content failed
    };
    ~HttpReplySender() { releaseFile(); }

    // Takes the reply and lays its bytes out for sending (a file of a HEAD
    // answer or an empty one is dropped, a small one read in), with the
    // security headers added to what it became.
    void prepare(HttpReply reply, const HttpSecurityHeaders& headers);
    // Sends the rest of the reply as far as the socket takes it now, at most
    // a turn's share of the file or stream; resume is left with a stream that
    // has nothing ready (called once, from another thread).
    Progress sendWhatFits(int descriptor, const std::function<void()>& resume);
    // Lets the reply's file and stream go (once out, or never to be).
    void releaseFile();

private:
    // Pieces of the reply handed to one send at most.
    static constexpr std::size_t MaxPiecesPerSend = 16;

    // Takes a small file of the reply into _inlineFile, so that it leaves
    // with the head.
    void readFileInline();
    // Sends from _unsent until it is empty or the socket would block (true)
    // or fails (false), dropping what went out.
    bool sendBuffers(int descriptor);
    // Sends the stream's ready bytes, a turn's share at most.
    Progress sendStream(int descriptor, const std::function<void()>& resume);
    // Drops the first length bytes from _unsent.
    void consume(std::size_t length);

    HttpReply _reply;
    std::string _head;
    // A small file's bytes, sent after the head in the same send.
    std::string _inlineFile;
    // The reply's buffers from the first byte not yet sent.
    HttpBody::Buffers _unsent;
    // The part of the reply's file already sent.
    std::uint64_t _fileOffset = 0;
    // The part of the stream already sent.
    std::uint64_t _streamSent = 0;
};

} // namespace ZK
