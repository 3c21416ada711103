#pragma once

namespace trelva::core {

// For the program's end, once the event loop has returned and the services are gone (and for
// the tests' end, each): waits for the workers' background jobs, then runs what was left posted
// (replies closed under a waiting exchange, database and background outcomes, objects deleted
// later), so that every coroutine still waiting resumes, unwinds through its lifetime guard and
// frees its frame. What it runs may post more, hence a few rounds.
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
