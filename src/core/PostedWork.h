#pragma once

namespace trelva::core {

// For the program's end, once the event loop has returned and the services are gone: runs what
// they left posted (replies closed under a waiting exchange, database outcomes settled as
// closed, objects deleted later), so that every coroutine still waiting resumes, unwinds through
// its lifetime guard and frees its frame. What it runs may post more, hence a few rounds.
void finishPostedWork();

// Calls finishPostedWork() when it goes: declared before the services in main(), it runs
// after they are destroyed.
class PostedWorkFinisher {
public:
    PostedWorkFinisher() = default;
    PostedWorkFinisher(const PostedWorkFinisher&) = delete;
    PostedWorkFinisher& operator=(const PostedWorkFinisher&) = delete;
    ~PostedWorkFinisher() { finishPostedWork(); }
};

}  // namespace trelva::core
