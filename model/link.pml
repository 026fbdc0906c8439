/*
 * The link's Close handshake, as a Promela model for spin.
 *
 * What it stands for: HidLink::CloseLink and OpenChannels (hid/hid_link.cpp), ReadMessage,
 * WriteReport and PaceAfterFailure (hid/report_channel.cpp), Admission (hid/admission.h), and the
 * Windows host's ReadReport, WriteReport, SetWake and WaitForWake (Transfer, AwaitFinal and
 * CompletedAfterAll in hid/host/win32/win32_host.cpp), against a device and an I/O manager that
 * may complete, fail or cancel an operation at any step. Each step names the code it stands for; README.md beside this
 * file says what the model leaves out and how to keep it in step with the code.
 *
 * Configurations (cpp switches):
 *   default      one reader, one writer, two closers; the first closer is the application's
 *                service loop: Close, Open again, Close.
 *   TWO_READERS  two readers (the refusal of overlapping reads), no writer, one Close.
 * Properties: each run enables one group of assertions (CHECK_*), or checks one LTL formula.
 *   CHECK_USE          nothing touches a channel, wake or buffer after it was closed, or a buffer
 *                      and record the system may still write
 *   CHECK_CLOSED_ONCE  every channel and wake is closed exactly once per open
 *   CHECK_CLOSE_WAITS  a Close returns only when no read or write that found closing_ clear is
 *                      still at work
 *   CHECK_REPORT_ONCE  a report the device completed is delivered exactly once, a write it took
 *                      answers true, unless Close ended the call
 *   CHECK_REFUSAL      a read (write) is refused only while another one is inside
 *   ltl woken_ends     a read or write inside while a Close runs ends (weak fairness)
 * Every assertion run also fails on a deadlock, a thread blocked for good.
 * Faults that put back an earlier or a tempting design (FAULT_*), each caught by one property:
 *   FAULT_CANCEL_SHADOW      after CancelIo the answer ignores the record: a report completed in
 *                            the cancel's shadow is lost                     -> report_once
 *   FAULT_FETCH_ADD          admission by fetch_add: a refused visit still counts -> refusal
 *   FAULT_DOUBLE_CLOSE       closing_ stored, not swapped: two Closes release all twice
 *                                                                            -> closed_once
 *   FAULT_LOSER_RETURNS      a Close that finds another one running returns at once
 *                                                                            -> close_waits
 *   FAULT_FLAGLESS_WAKE      the wake only signals the completion event, which the next start
 *                            resets                                          -> woken_ends
 *   FAULT_NO_AWAIT_FINAL     the host returns after CancelIo without waiting for the record
 *                                                                            -> use
 *   FAULT_LOOK_BEFORE_ADMIT  a read looks at closing_ before it is admitted   -> use
 */

#ifdef CHECK_USE
#define USE(e) assert(e)
#else
#define USE(e) skip
#endif
#ifdef CHECK_CLOSED_ONCE
#define ONCE(e) assert(e)
#else
#define ONCE(e) skip
#endif
#ifdef CHECK_CLOSE_WAITS
#define WAITS(e) assert(e)
#else
#define WAITS(e) skip
#endif
#ifdef CHECK_REPORT_ONCE
#define REPORT(e) assert(e)
#else
#define REPORT(e) skip
#endif
#ifdef CHECK_REFUSAL
#define REFUSAL(e) assert(e)
#else
#define REFUSAL(e) skip
#endif

/* Ghost variables are kept only in the runs that read them: they observe, and every copy of a
 * state that differs in a ghost nobody reads is a state searched for nothing. */
#ifdef CHECK_USE
#define G_USE(st) st
#else
#define G_USE(st) skip
#endif
#ifdef CHECK_REPORT_ONCE
#define G_REP(st) st
#else
#define G_REP(st) skip
#endif
#ifdef CHECK_CLOSE_WAITS
#define G_WAITS(st) st
#else
#define G_WAITS(st) skip
#endif

#define R 0 /* the read side: readHandle_, readWake_, reading_, inReport_ */
#define W 1 /* the write side: writeHandle_, writeWake_, writing_, outReport_ */

#ifdef TWO_READERS
#define READERS 2
#define WRITERS 0
#define CLOSERS 1
#else
#define READERS 1
#define WRITERS 1
#define CLOSERS 2
#define REOPEN
#endif
#ifndef CALLS
#define CALLS 2 /* ReadMessage calls per reader */
#endif
#ifndef WCALLS
#define WCALLS 1 /* WriteReport calls */
#endif
#define PASSES 2 /* reports one ReadMessage takes at most (packet mode) */

/* Channels and wakes, by open: 1 the first open, 2 the one after Close; 0 is kNoChannel or a
 * null wake. Each has a life: never opened, open, closed. */
#define NONE 0
#define GENS 3
#define UNOPENED 0
#define OPEN 1
#define CLOSED 2
byte chst[6];
byte wkst[6];
#define CHST(s, g) chst[(s) * GENS + (g)]
#define WKST(s, g) wkst[(s) * GENS + (g)]

/* HidLink's fields */
byte handle[2]; /* readHandle_, writeHandle_ */
byte wake[2];   /* readWake_, writeWake_ */
bool closing;   /* closing_ */
byte count[2];  /* reading_, writing_ */

/* The wake object of each side (WakeObject: `set` and its completion `event`). Each start resets
 * the event and each completion and SetWake signals it; with the flag in place the event says
 * no more than "the flag is set or the operation is final", so it is kept only where the flag
 * is taken away. */
bool wflag[2];
#ifdef FAULT_FLAGLESS_WAKE
bool wsig[2];
#define EVENT(st) st
#define TRANSFER_SIGNALLED(s) wsig[s]
#define PACE_SIGNALLED(s) wsig[s]
#else
#define EVENT(st) skip
#define TRANSFER_SIGNALLED(s) (wflag[s] || op[s] >= DONE_OK)
#define PACE_SIGNALLED(s) wflag[s]
#endif

/* The one overlapped record of each side, as the I/O manager sees it */
#define IDLE 0       /* no operation */
#define PENDING 1    /* queued by ReadFile/WriteFile */
#define CANCELLING 2 /* CancelIo reached it; the driver may still complete it */
#define DONE_OK 3    /* final: completed (a report read, or taken) */
#define DONE_CANCEL 4
#define DONE_ERR 5 /* final: failed (a removed device) */
#define PENDING_ON(s) (op[s] == PENDING || op[s] == CANCELLING)
byte op[2];
byte opch[2]; /* the channel and wake it runs on */
byte opwk[2];
bool own[2]; /* a Transfer is in progress with the record and the buffer */

/* Outcomes (host::Outcome) and WaitForSingleObject's answers */
#define COMPLETED 1
#define TIMEDOUT 2
#define FAILED 3
#define WOKEN 4
#define SIGNALLED 1
#define TIMEOUT 2

/* The device: whether it was unplugged, and (in the liveness runs) whether it settled: from then
 * on it sends nothing, takes nothing and stays plugged, and only cancellations still end */
bool gone;
bool settled;

/* Ghosts: they observe, nothing in the code reads them */
bool rep[2];     /* the device completed this side's operation, not yet accounted for */
bool inside[2];  /* an admitted visit is inside */
bool working[2]; /* an admitted visit found closing_ clear and works with the channel */
bool inhost[2];  /* a host call waits on the side's wake or channel */
bool incall[3];  /* a read (0, 1) or write (2) call is in progress: Open waits for none */
bool inclose[2]; /* a Close call is in progress */
bool opening;    /* Open runs: the caller starts no other call meanwhile */
byte done;       /* threads that returned from all their calls */

/* ---------------------------------------------------------------------------------------- */
/* The Windows host (win32_host.cpp)                                                          */

/* SetWake: InterlockedExchange(&wake->set, 1); SetEvent(wake->event). One step: every wait
 * below looks at the flag and the event together (see transfer). */
inline set_wake(s, wk) {
    if
    :: wk != NONE ->
        USE(WKST(s, wk) == OPEN);
#ifndef FAULT_FLAGLESS_WAKE
        wflag[s] = true;
#endif
        EVENT(wsig[s] = true)
    :: else
    fi
}

/* The I/O manager's end of an operation: it writes the record and the buffer, and signals the
 * record's hEvent, the wake's event. */
inline finish(s, how) {
    USE(own[s] && CHST(s, opch[s]) == OPEN && WKST(s, opwk[s]) == OPEN);
    op[s] = how;
    EVENT(wsig[s] = true);
    G_REP(rep[s] = (how == DONE_OK))
}

/* Transfer() in win32_host.cpp, behind ReadReport and WriteReport; `res` is its Outcome. Five
 * steps: the checks on entry, the start, the wait, CancelIo, and the end of the operation with
 * the answer. */
inline transfer(s, ch, wk, res, waited) {
    atomic {
        res = 0;
        if
        /* if (wake == nullptr || channel == kNoChannel) return Outcome::Failed; */
        :: ch == NONE || wk == NONE -> res = FAILED
        /* if (IsSet(wake)) return Outcome::Woken; */
        :: else -> USE(WKST(s, wk) == OPEN); G_USE(inhost[s] = true);
            if
            :: wflag[s] -> res = WOKEN; G_USE(inhost[s] = false)
            :: else
            fi
        fi
    };
    if
    :: res != 0
    :: else ->
        /* record.hEvent = wake->event; start(file, &count, &record): ReadFile or WriteFile
         * resets the event and queues the operation, or fails before it is queued. */
        atomic {
            USE(CHST(s, ch) == OPEN && WKST(s, wk) == OPEN && op[s] == IDLE);
            if
            :: gone -> res = FAILED; G_USE(inhost[s] = false)
            :: else ->
                op[s] = PENDING;
                EVENT(wsig[s] = false);
                G_USE(opch[s] = ch; opwk[s] = wk; own[s] = true)
            fi
        };
        if
        :: res != 0
        :: else ->
            /* waited = IsSet(wake) ? WAIT_OBJECT_0 : WaitForSingleObject(wake->event, ms); then
             * if (waited == WAIT_OBJECT_0 && HasOverlappedIoCompleted(&record)) {
             *     ::ResetEvent(wake->event);
             *     return CompletedAfterAll(file, record) ? Completed : Failed; }
             * Nothing but this thread resets the event meanwhile, so the flag and the event are
             * looked at together. The time runs out only while no Close runs: a Close must end
             * the wait by the wake, never by the time (README). */
            atomic {
                USE(WKST(s, wk) == OPEN);
                if
                :: TRANSFER_SIGNALLED(s) -> waited = SIGNALLED
                :: !closing -> waited = TIMEOUT
                fi;
                if
                :: waited == SIGNALLED && (op[s] == DONE_OK || op[s] == DONE_ERR) ->
                    EVENT(wsig[s] = false);
                    res = (op[s] == DONE_OK -> COMPLETED : FAILED);
                    G_USE(own[s] = false);
                    op[s] = IDLE;
                    G_USE(inhost[s] = false)
                :: else
                fi
            };
            if
            :: res != 0
            :: else ->
                /* CancelIo(file): the operation may complete before, during or after it */
                atomic {
                    USE(CHST(s, ch) == OPEN);
                    if
                    :: op[s] == PENDING -> op[s] = CANCELLING
                    :: else
                    fi
                };
                /* AwaitFinal(wake->event, record): until HasOverlappedIoCompleted (its resets of
                 * the event matter to no later wait: each resets it again, and looks at the
                 * flag); then CompletedAfterAll(file, record) and the answer. The record on
                 * Transfer's stack ends with the call. */
                atomic {
#ifndef FAULT_NO_AWAIT_FINAL
                    (op[s] >= DONE_OK);
#endif
#ifndef FAULT_CANCEL_SHADOW
                    if
                    /* if (CompletedAfterAll(file, record)) return Outcome::Completed; */
                    :: op[s] == DONE_OK -> res = COMPLETED
                    :: else -> res = (waited == TIMEOUT -> TIMEDOUT : WOKEN)
                    fi;
#else
                    res = (waited == TIMEOUT -> TIMEDOUT : WOKEN);
#endif
                    G_USE(own[s] = false);
                    if
                    :: op[s] >= DONE_OK -> op[s] = IDLE
                    :: else
                    fi;
                    G_USE(inhost[s] = false)
                }
            fi
        fi
    fi
}

/* PaceAfterFailure(wake): if (wake == nullptr || closing_.load()) return; then WaitForWake:
 * ResetEvent(wake->event); if (IsSet(wake)) return Woken; WaitForSingleObject(event, ms).
 * SetWake sets flag and event in one step, so the look and the reset are one step too. */
inline pace(s, wk) {
    atomic {
        wk = wake[s];
        if
        :: wk == NONE || closing -> wk = NONE
        :: else -> USE(WKST(s, wk) == OPEN); EVENT(wsig[s] = false);
            if
            :: wflag[s] -> wk = NONE
            :: else -> G_USE(inhost[s] = true)
            fi
        fi
    };
    if
    :: wk == NONE
    :: else ->
        atomic {
            USE(WKST(s, wk) == OPEN);
            if
            :: PACE_SIGNALLED(s)
            :: !closing
            fi;
            G_USE(inhost[s] = false)
        }
    fi
}

/* ---------------------------------------------------------------------------------------- */
/* The core (report_channel.cpp, hid_link.cpp)                                                */

/* Admission (admission.h): Enter(), count.compare_exchange_strong(outside = 0, 1). A refusal is
 * checked against the ghost of who is inside. FAULT_FETCH_ADD puts back the Visit it replaced. */
inline admit(s, admitted) {
#ifdef FAULT_FETCH_ADD
    /* alone_(count_.fetch_add(1) == 0) */
    atomic {
        admitted = (count[s] == 0);
        count[s]++;
        if
        :: admitted -> inside[s] = true
        :: else -> REFUSAL(inside[s])
        fi
    }
#else
    atomic {
        if
        :: count[s] == 0 -> count[s] = 1; admitted = true; inside[s] = true
        :: else -> admitted = false; REFUSAL(inside[s])
        fi
    }
#endif
}

/* ~Admission: if (admitted_) count_.store(0); */
inline leave(s, admitted) {
#ifdef FAULT_FETCH_ADD
    /* ~Visit: count_.fetch_sub(1) */
    atomic {
        count[s]--;
        if
        :: admitted -> inside[s] = false; G_WAITS(working[s] = false)
        :: else
        fi
    }
#else
    if
    :: admitted ->
        atomic {
            count[s] = 0;
            inside[s] = false;
            G_WAITS(working[s] = false)
        }
    :: else
    fi
#endif
}

/* HidLink::ReadMessage (report_channel.cpp). Steps that touch only what no other thread changes meanwhile (the
 * channel and wake fields while the visit is admitted, the locals) share a step with the load of
 * closing_ before them. */
proctype reader(byte me) {
    byte calls, ch, wk, res, waited, passes;
    bool admitted, failed, took, complete, looked;
    do
    :: calls == CALLS -> break
    :: else ->
#ifdef FAULT_LOOK_BEFORE_ADMIT
        /* if (closing_.load()) return 0; before the admission */
        atomic { !opening -> incall[me] = true; looked = closing };
        if
        :: looked
        :: else -> admit(R, admitted)
        fi;
#else
        /* const Admission admission(reading_); (the caller opens no link meanwhile) */
        atomic { !opening -> incall[me] = true; admit(R, admitted) };
#endif
        if
        :: !admitted
        :: else ->
            atomic {
#ifndef FAULT_LOOK_BEFORE_ADMIT
                /* if (!admission.admitted() || closing_.load()) return 0; */
                if
                :: closing -> failed = false; complete = true
                :: else ->
#else
                if
                :: true ->
#endif
                    /* failed = readHandle_ == host::kNoChannel || readWake_ == nullptr; */
                    G_WAITS(working[R] = true);
                    failed = (handle[R] == NONE || wake[R] == NONE);
                    complete = false
                fi;
                /* memset(inReport_); ReadReport(readHandle_, inReport_, ..., readWake_) */
                if
                :: !complete && !failed ->
                    USE(!own[R] && op[R] == IDLE);
                    ch = handle[R];
                    wk = wake[R]
                :: else
                fi
            };
            do
            :: complete || failed -> break
            :: else ->
                transfer(R, ch, wk, res, waited);
                atomic {
                    if
                    /* if (closing_.load()) return 0;  A report that came with Close is
                     * dropped with the message. */
                    :: closing -> G_REP(rep[R] = false); failed = false; complete = true
                    /* if (outcome != Completed) { failed = outcome != TimedOut; break; } */
                    :: !closing && res != COMPLETED ->
                        REPORT(!rep[R]);
                        failed = (res != TIMEDOUT);
                        complete = true
                    /* AppendReport(inReport_, ...): taken, and the message complete in raw
                     * mode, in packet mode when its last packet came */
                    :: !closing && res == COMPLETED ->
                        USE(!own[R] && op[R] == IDLE);
                        REPORT(rep[R]);
                        G_REP(rep[R] = false);
                        took = true;
                        passes++;
                        if
                        :: complete = true
                        :: passes < PASSES -> complete = false
                        fi
                    fi;
                    /* the next pass: memset(inReport_), ReadReport(readHandle_, ...) */
                    if
                    :: !complete && !failed ->
                        USE(!own[R] && op[R] == IDLE);
                        ch = handle[R];
                        wk = wake[R]
                    :: else
                    fi
                }
            od;
            /* if (failed && (result == 0 || dropped)) PaceAfterFailure(readWake_); */
            if
            :: failed && !took -> pace(R, wk)
            :: else
            fi
        fi;
        /* ~Admission, and the call returns */
        atomic {
            leave(R, admitted);
            incall[me] = false;
            calls++;
            ch = 0; wk = 0; res = 0; waited = 0; passes = 0;
            admitted = false; failed = false; took = false; complete = false; looked = false
        }
    od;
    done++
}

/* HidLink::WriteReport (report_channel.cpp) */
proctype writer() {
    byte calls, ch, wk, res, waited;
    bool admitted, go;
    do
    :: calls == WCALLS -> break
    :: else ->
        /* const Admission admission(writing_); */
        atomic { !opening -> incall[2] = true; admit(W, admitted) };
        atomic {
            if
            /* if (!admission.admitted() || closing_.load()) return 0; */
            :: !admitted || closing -> go = false
            :: else ->
                go = true;
                G_WAITS(working[W] = true);
                /* memset(outReport_), memcpy(outReport_ + 1, payload, length); WriteReport(
                 * writeHandle_, outReport_, ..., writeWake_); a missing channel or wake paces */
                USE(!own[W] && op[W] == IDLE);
                ch = handle[W];
                wk = wake[W]
            fi
        };
        if
        :: !go
        /* if (writeHandle_ == kNoChannel || writeWake_ == nullptr) { Pace...; return 0; } */
        :: go && (ch == NONE || wk == NONE) -> pace(W, wk)
        :: go && ch != NONE && wk != NONE ->
            transfer(W, ch, wk, res, waited);
            if
            /* if (closing_.load()) return 0; */
            :: atomic { closing -> G_REP(rep[W] = false) }
            /* if (outcome == Completed) return 1; */
            :: atomic { !closing && res == COMPLETED -> REPORT(rep[W]); G_REP(rep[W] = false) }
            /* if (outcome == Failed) PaceAfterFailure(writeWake_); return 0; */
            :: atomic { !closing && res != COMPLETED -> REPORT(!rep[W]) };
                if
                :: res == FAILED -> pace(W, wk)
                :: else
                fi
            fi
        fi;
        atomic {
            leave(W, admitted);
            incall[2] = false;
            calls++;
            ch = 0; wk = 0; res = 0; waited = 0; admitted = false; go = false
        }
    od;
    done++
}

/* if (readHandle_ != kNoChannel) { CloseChannel(readHandle_); readHandle_ = kNoChannel; }: the
 * test and the close are one step, the clear another, so that another thread may find the field
 * still holding the closed channel. Neither close while a call is in progress on it (host.h). */
inline release_channel(s) {
    atomic {
        if
        :: handle[s] != NONE ->
            ONCE(CHST(s, handle[s]) == OPEN);
            USE(!(own[s] && opch[s] == handle[s]) && !(PENDING_ON(s) && opch[s] == handle[s]));
            CHST(s, handle[s]) = CLOSED;
            cleared = false
        :: else -> cleared = true
        fi
    };
    if
    :: cleared
    :: else -> handle[s] = NONE
    fi;
    cleared = false
}
/* if (readWake_ != nullptr) { CloseWake(readWake_); readWake_ = nullptr; } */
inline release_wake(s) {
    atomic {
        if
        :: wake[s] != NONE ->
            ONCE(WKST(s, wake[s]) == OPEN);
            USE(!inhost[s]);
            WKST(s, wake[s]) = CLOSED;
            cleared = false
        :: else -> cleared = true
        fi
    };
    if
    :: cleared
    :: else -> wake[s] = NONE
    fi;
    cleared = false
}

/* HidLink::CloseLink (hid_link.cpp) */
inline close_link(me) {
    /* (another thread's Close never overlaps the caller's Open) */
    atomic { (!opening) -> inclose[me] = true; first = true };
#if defined(FAULT_DOUBLE_CLOSE)
    /* closing_.store(true); */
    closing = true;
#elif defined(FAULT_LOSER_RETURNS)
    atomic {
        if
        :: !closing -> closing = true
        :: else -> first = false
        fi
    };
#else
    /* AwaitWithoutSpinning(closing_.compare_exchange_strong(open = false, true)) */
    atomic { !closing -> closing = true };
#endif
    if
    :: first ->
        /* if (reading_.load() != 0) host::SetWake(readWake_); and the same for writing_ */
        if
        :: atomic { count[R] != 0 -> wk = wake[R]; set_wake(R, wk); wk = 0 }
        :: else
        fi;
        if
        :: atomic { count[W] != 0 -> wk = wake[W]; set_wake(W, wk); wk = 0 }
        :: else
        fi;
        /* AwaitWithoutSpinning(reading_.load() == 0 && writing_.load() == 0) */
        (count[R] == 0 && count[W] == 0);
        /* if (readHandle_ != kNoChannel) { CloseChannel(readHandle_); readHandle_ = kNoChannel; }
         * and so on for writeHandle_, readWake_ (CloseWake), writeWake_ */
        release_channel(R);
        release_channel(W);
        release_wake(R);
        release_wake(W);
        /* closing_.store(false); return 1; and no read or write that found closing_ clear
         * before is still at work */
        atomic { closing = false; WAITS(!working[R] && !working[W]); inclose[me] = false }
    :: else -> atomic { WAITS(!working[R] && !working[W]); inclose[me] = false }
    fi
}

/* HidLink::Open after a Close: CloseLink (finds the link closed), Locate, OpenLocated,
 * OpenChannels. The caller runs it alone: no read, write or Close in progress. */
inline open_link() {
    atomic {
        (!incall[0] && !incall[1] && !incall[2] && !inclose[1]) -> opening = true;
        /* readHandle_ = OpenChannel(path, Read): it may fail, and reads then pace */
        if
        :: handle[R] = 2; CHST(R, 2) = OPEN
        :: handle[R] = NONE
        fi;
        handle[W] = 2;
        CHST(W, 2) = OPEN;
        /* EnsureWake(readWake_), EnsureWake(writeWake_): CreateWake, its event signalled */
        if
        :: wake[R] == NONE -> wake[R] = 2; WKST(R, 2) = OPEN; wflag[R] = false; EVENT(wsig[R] = true)
        :: else
        fi;
        if
        :: wake[W] == NONE -> wake[W] = 2; WKST(W, 2) = OPEN; wflag[W] = false; EVENT(wsig[W] = true)
        :: else
        fi;
        opening = false
    }
}

/* The application: closer 0 is the service loop (Close, Open, Close); closer 1 another thread's
 * Close, at any time but during Open. */
proctype closer(byte me) {
    byte wk;
    bool first, cleared;
    close_link(me);
#ifdef REOPEN
    if
    :: me == 0 ->
        open_link();
        close_link(me)
    :: else
    fi;
#endif
    done++
}

/* The device and the I/O manager: a pending operation may complete at any step, before, during or
 * after its cancel, or be held; once the device is unplugged it fails instead; a cancelled one
 * ends cancelled, unless it completed first. */
proctype device() {
end:
    do
    :: atomic { PENDING_ON(R) && !settled && !gone -> finish(R, DONE_OK) }
    :: atomic { PENDING_ON(W) && !settled && !gone -> finish(W, DONE_OK) }
#ifdef LIVENESS
    /* Under weak fairness a device able to act must act: let it settle instead, so that an end
     * that rests on a report or an unplug is not taken for one that rests on the wake. */
    :: atomic { (PENDING_ON(R) || PENDING_ON(W)) && !settled && !gone -> settled = true }
#endif
    :: atomic { op[R] == CANCELLING -> finish(R, DONE_CANCEL) }
    :: atomic { op[W] == CANCELLING -> finish(W, DONE_CANCEL) }
    :: atomic { (PENDING_ON(R) || PENDING_ON(W)) && !gone && !settled -> gone = true }
    :: atomic { PENDING_ON(R) && gone -> finish(R, DONE_ERR) }
    :: atomic { PENDING_ON(W) && gone -> finish(W, DONE_ERR) }
    od
}

init {
    atomic {
        /* The link as the first Open leaves it: both channels and both wakes open, each wake's
         * event signalled as created, its flag clear. */
        handle[R] = 1;
        handle[W] = 1;
        wake[R] = 1;
        wake[W] = 1;
        CHST(R, 1) = OPEN;
        CHST(W, 1) = OPEN;
        WKST(R, 1) = OPEN;
        WKST(W, 1) = OPEN;
        EVENT(wsig[R] = true);
        EVENT(wsig[W] = true);
        run device();
        run reader(0);
#ifdef TWO_READERS
        run reader(1);
#else
        run writer();
#endif
        run closer(0);
#if CLOSERS == 2
        run closer(1)
#endif
    };
    /* Every channel and wake that was opened is closed once everyone is done. */
    (done == READERS + WRITERS + CLOSERS);
    ONCE(chst[1] != OPEN && chst[2] != OPEN && chst[4] != OPEN && chst[5] != OPEN);
    ONCE(wkst[1] != OPEN && wkst[2] != OPEN && wkst[4] != OPEN && wkst[5] != OPEN)
}

/* A read or write inside while a Close runs leaves: with the time-outs closed to it (above),
 * only the wake or the device's own answer can end its wait. */
ltl woken_ends { [] (closing -> <> (!inside[0] && !inside[1])) }
