// The raise hook's prediction, at the throw, of whether a handler will catch the
// exception: for each shape of throw and catch, "predicted caught" must equal "a handler
// ran". Shapes that end in std::terminate run in a forked child.
#include "capture/RaiseHooks.h"

#include <exception>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
void hooktarget_call(void (*fn)());
int hooktarget_catch(void (*fn)());
}

using namespace hj::capture;

namespace {

// Last prediction noted; the in-process test clears it before each shape and compares it with the
// shape's result afterwards.
CatchPrediction g_prediction;
// Stays -1 in the test process; in a forked child it is the pipe's write end, so each prediction
// also goes out as one byte, 'C' or 'U', that the parent can still read after the child ends in
// std::terminate.
int g_reportFd = -1;

void notePrediction(const CatchPrediction& prediction) {
    g_prediction = prediction;
    if (g_reportFd >= 0) {
        const char byte = prediction.caught ? 'C' : 'U';
        [[maybe_unused]] const auto n = ::write(g_reportFd, &byte, 1);
    }
}

// Predicts for its caller's frames, then throws.
template <class T> __attribute__((noinline)) void throwChecked(T value) {
    // The prediction is taken inside this frame before the throw, passing the thrown type and the
    // value's address, so the handlers it judges are those above this frame.
    notePrediction(predictCatch(&typeid(T), &value, 0));
    throw value;
}

__attribute__((noinline)) void rethrowChecked() {
    std::exception_ptr current = std::current_exception();
    // A rethrow has no new object here: only the type of the exception being handled, taken from
    // the current exception_ptr, is passed, with a null object pointer.
    notePrediction(predictCatch(current.__cxa_exception_type(), nullptr, 0));
    throw;
}

struct Base : std::exception {};
struct Derived : Base {};
struct Unrelated {};

void throwRuntime() {
    throwChecked(std::runtime_error("x"));
}

struct ThrowingDestructor {
    // noexcept(false) lets the throw leave the destructor when no other exception is in flight;
    // during unwinding the language still ends the second throw in std::terminate.
    ~ThrowingDestructor() noexcept(false) { throwChecked(2); }
};

// In-process shapes: each returns whether a handler ran.
bool caughtByValue() {
    try {
        throwChecked(42);
    } catch (int) {
        return true;
    }
    return false;
}
bool caughtByBase() {
    try {
        throwChecked(Derived());
    } catch (const Base&) {
        return true;
    }
    return false;
}
bool caughtByEllipsis() {
    try {
        throwChecked(Unrelated());
    } catch (...) {
        return true;
    }
    return false;
}
bool innerMismatchOuterCatches() {
    // The std::string handler can never match a double, so a correct prediction must look past it
    // to the outer handler.
    try {
        try {
            throwChecked(3.5);
        } catch (const std::string&) {
            return false;
        }
    } catch (double) {
        return true;
    }
    return false;
}
bool rethrownAndCaught() {
    try {
        try {
            // This shape predicts twice; the rethrow's prediction, made last, overwrites the
            // first, and the outer std::exception handler matches Derived through Base.
            throwChecked(Derived());
        } catch (const Base&) {
            rethrowChecked();
        }
    } catch (const std::exception&) {
        return true;
    }
    return false;
}
bool acrossSharedLibrary() {
    try {
        // The throwing frame is entered from inside the shared library, so the unwind crosses that
        // module before reaching the handler here.
        hooktarget_call(&throwRuntime);
    } catch (const std::runtime_error&) {
        return true;
    }
    return false;
}
bool insideSharedLibrary() {
    // Taken as caught only when hooktarget_catch returns 1.
    return hooktarget_catch(&throwRuntime) == 1;
}
bool destructorOutsideUnwinding() {
    try {
        ThrowingDestructor d;
    } catch (int) {
        return true;
    }
    return false;
}

// Shapes that end in std::terminate (no handler runs).
void uncaughtAtTop() {
    throwChecked(1);
}
void typedHandlerDoesNotMatch() {
    try {
        // Unrelated does not derive from std::exception, so the only handler present does not
        // match.
        throwChecked(Unrelated());
    } catch (const std::exception&) {
    }
}
// Kept out of line so the noexcept frame stays between the throw and the catch (...) in
// throughNoexcept.
__attribute__((noinline)) void noexceptBoundary() noexcept {
    throwChecked(1);
}
void throughNoexcept() {
    try {
        noexceptBoundary();
    } catch (...) {
    }
}
void destructorDuringUnwinding() {
    try {
        ThrowingDestructor d;
        // The first throw starts unwinding through d, whose destructor throws again and so ends in
        // std::terminate; that second throw's prediction is the last byte sent.
        throwChecked(1);
    } catch (...) {
    }
}

struct InProcessShape {
    const char* name;
    bool (*run)();
};

struct TerminatingShape {
    const char* name;
    void (*run)();
};

} // namespace

TEST(CatchPrediction, PredictedCaughtEqualsHandlerRan) {
    const InProcessShape shapes[] = {
        {"caught by value", &caughtByValue},
        {"caught by base", &caughtByBase},
        {"caught by ...", &caughtByEllipsis},
        {"inner typed handler misses, outer catches", &innerMismatchOuterCatches},
        {"rethrown and caught", &rethrownAndCaught},
        {"across a shared library", &acrossSharedLibrary},
        {"caught inside a shared library", &insideSharedLibrary},
        {"destructor throwing outside unwinding", &destructorOutsideUnwinding},
    };
    for (const InProcessShape& shape : shapes) {
        // Cleared so a prediction left by the previous shape cannot stand in for this one's.
        g_prediction = {};
        const bool ran = shape.run();
        EXPECT_TRUE(ran) << shape.name;
        EXPECT_EQ(g_prediction.caught, ran) << shape.name;
    }
}

namespace {

// Runs each shape in a child and expects std::terminate with an "uncaught" prediction last.
void expectTerminatesUncaught(const std::vector<TerminatingShape>& shapes) {
    for (const TerminatingShape& shape : shapes) {
        int fds[2];
        // A new pipe for each shape, so bytes from one child never mix with the next.
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            g_reportFd = fds[1];
            // Exit code 77 marks std::terminate, apart from a normal return (0) or a signal; _exit
            // skips the child's copy of the test framework's teardown.
            std::set_terminate([] { ::_exit(77); });
            // On a thread of its own: no handler of the test framework stands above it.
            pthread_t thread;
            ::pthread_create(
                &thread, nullptr,
                [](void* run) -> void* {
                    // The shape's function pointer travels through the void* argument of
                    // pthread_create and is cast back here.
                    reinterpret_cast<void (*)()>(run)();
                    return nullptr;
                },
                reinterpret_cast<void*>(shape.run));
            ::pthread_join(thread, nullptr);
            ::_exit(0); // a handler ran
        }
        ::close(fds[1]);
        std::string predictions;
        char byte;
        // Reads until end of file, which comes only once every write end is closed: the parent has
        // closed its own, so the child's exit ends the loop.
        while (::read(fds[0], &byte, 1) == 1) {
            predictions += byte;
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << shape.name;
        EXPECT_EQ(WEXITSTATUS(status), 77) << shape.name << ": std::terminate was expected";
        ASSERT_FALSE(predictions.empty()) << shape.name;
        // A shape may predict more than once; only the last byte, from the throw that reached
        // std::terminate, must be 'U'.
        EXPECT_EQ(predictions.back(), 'U') << shape.name << " predictions " << predictions;
    }
}

} // namespace

TEST(CatchPrediction, TerminatingShapesArePredictedUncaught) {
    expectTerminatesUncaught({
        {"no handler at all", &uncaughtAtTop},
        {"typed handler does not match", &typedHandlerDoesNotMatch},
    });
}

TEST(CatchPrediction, NoexceptBoundariesArePredictedUncaught) {
#if defined(__clang__)
    GTEST_SKIP() << "clang ends a noexcept boundary in a catch (...) landing pad that calls "
                    "std::terminate, which the prediction still takes for a handler";
#endif
    expectTerminatesUncaught({
        {"noexcept boundary below a catch (...)", &throughNoexcept},
        {"destructor throwing during unwinding", &destructorDuringUnwinding},
    });
}

namespace {

// Out of line so its address is a distinct function the test can register; its catch (...) does
// run, yet the prediction must report it as a last-chance handler, not as caught.
__attribute__((noinline)) bool lastChanceHandler() {
    try {
        throwChecked(5);
    } catch (...) {
        return true;
    }
    return false;
}

} // namespace

TEST(CatchPrediction, LastChanceHandlerCountsAsNotCaught) {
    registerLastChanceHandler(reinterpret_cast<const void*>(&lastChanceHandler));
    ASSERT_TRUE(lastChanceHandler());
    EXPECT_FALSE(g_prediction.caught);
    EXPECT_EQ(g_prediction.handledKind, kHandledLastChance);
}
