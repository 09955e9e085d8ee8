// One load client process of `make bench-peer` (started by sweep.mjs, driven over its
// IPC channel). It owns a set of games ("slots") entirely: their 10 listeners and the
// answers sent to them, so that a latency is measured on one clock from the scheduled
// send of an answer to the moment each listener of its game sees the change.
//
// Two adapters speak to the two servers; the schedule, the bookkeeping and the
// figures are shared:
//   quizdor   device tokens, createGame, one SSE stream a listener (`put`/`patch`
//             events of the game node), sendAnswer over keep-alive HTTP;
//   colyseus  one @colyseus/sdk connection a listener, the room's first two
//             clients are its players and send the "answer" message.
//
// Answers are open-loop: the k-th answer of this process is due at start + k/rate
// whatever the replies; it goes to the next game (round robin) whose current question
// is open and still has a player who has not answered it, and its latency counts from
// the time it was due, so a server that falls behind shows in the latency rather than
// in a slower sender.
import http from "node:http";
import { performance } from "node:perf_hooks";
import { Client as ColyseusClient } from "@colyseus/sdk";

const now = () => performance.timeOrigin + performance.now();
const QUESTIONS_PER_GAME = 20;

let cfg; // from "init"
let slots = [];
let emoteCounter = 0;
let stats; // figures of the current run

function freshStats() {
  return {
    events: 0, // events delivered to listeners inside the window
    samples: [], // ms, one per (answer due in the window, listener)
    sentInWindow: 0, // answers due inside the window
    sentDuringWindow: 0, // answers that left inside the window, whenever due
    sentDuringCount: 0, // answers that left in the counting stretch after the window
    acceptedInWindow: 0,
    refused: 0,
    refusedStatus: {},
    stalls: 0, // scheduler ticks that found no game ready for a due answer
    lagMs: [], // how late each answer left, against its due time
    eventBytes: 0, // the data lines of those events (quizdor)
    reopenMs: [], // a question's close to the next one's open, at listener 0 (quizdor)
    repeats: 0, // events that changed none of what the listeners look at
    streamErrors: 0,
    chainEnd: 0, // games that ran out of prepared successors (quizdor)
    errors: [],
  };
}

// ---------------------------------------------------------------- bookkeeping

// Has the state a listener sees taken answer `a` in?
function applied(a, view) {
  if (view.emote === a.emote) return true;
  if (view.ended) return true;
  if (view.current > a.question) return true;
  return view.current === a.question && view.answered[a.seat] === true;
}

function onListenerView(slot, listener, view, t) {
  // The sender's picture of the game: the newest state any of its listeners saw.
  if (listener.gen === slot.gen) {
    if (view.current !== slot.question || view.ended !== slot.ended || view.open !== slot.open) {
      if (view.current > slot.question) slot.sent = new Array(cfg.playersPerGame).fill(false);
      if (view.current >= slot.question) {
        slot.question = view.current;
        slot.open = view.open;
      }
      slot.ended = slot.ended || view.ended;
    }
  }
  const bit = 1 << listener.index;
  const full = (1 << cfg.listenersPerGame) - 1;
  for (let i = 0; i < slot.pending.length; ++i) {
    const a = slot.pending[i];
    if (a.gen !== listener.gen || a.mask & bit || !applied(a, view)) continue;
    a.mask |= bit;
    if (a.inWindow && stats) stats.samples.push(t - a.due);
    if (a.mask === full) {
      slot.pending.splice(i, 1);
      --i;
    }
  }
}

function dropPending(slot, emote) {
  const i = slot.pending.findIndex((a) => a.emote === emote);
  if (i >= 0) slot.pending.splice(i, 1);
}

function ready(slot) {
  if (!slot.live || !slot.open || slot.ended || slot.question < 0) return -1;
  if (cfg.target === "quizdor" && slot.question >= QUESTIONS_PER_GAME) return -1;
  return slot.sent.indexOf(false);
}

// ---------------------------------------------------------------- quizdor adapter

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function call(path, token, body) {
  return new Promise((resolve, reject) => {
    const payload = Buffer.from(JSON.stringify(body));
    const headers = { "Content-Type": "application/json", "Content-Length": payload.length };
    if (token) headers.Authorization = `Bearer ${token}`;
    const req = http.request(
      { host: cfg.host, port: cfg.port, path, method: "POST", headers, agent },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
      },
    );
    req.on("error", reject);
    req.end(payload);
  });
}

// The server runs with --no-bank: each game pairs by a category of its own, which
// its questions carry.
function questionSet(category) {
  const set = [];
  for (let i = 0; i < QUESTIONS_PER_GAME; ++i) {
    set.push({
      categoryName: category,
      questionText: `Care este răspunsul la întrebarea de comparație numărul ${i}?`,
      answerA: "Prima variantă",
      answerB: "A doua variantă",
      answerC: "A treia variantă",
      answerD: "A patra variantă",
      correctAnswer: "ABCD"[i % 4],
    });
  }
  return JSON.stringify(set);
}

async function parallel(count, width, make) {
  let next = 0;
  const lanes = [];
  for (let l = 0; l < Math.min(width, count); ++l) {
    lanes.push((async () => {
      while (next < count) await make(next++);
    })());
  }
  await Promise.all(lanes);
}

async function quizdorInit() {
  await parallel(slots.length * cfg.playersPerGame, 16, async (i) => {
    const slot = slots[Math.floor(i / cfg.playersPerGame)];
    const seat = i % cfg.playersPerGame;
    // Seats sort in player-id order, as the node's players object does.
    const id = `w${cfg.worker}s${slot.id}p${seat}`;
    const reply = await call("/auth/device", null, { deviceId: id });
    if (reply.status !== 200) throw new Error(`register answered ${reply.status}: ${reply.body}`);
    slot.players[seat] = id;
    slot.tokens[seat] = JSON.parse(reply.body).token;
  });
}

// Games for the coming run: each slot gets a chain of fresh games (a game holds 20
// questions), its listeners move to the next one when a game ends.
let prepareCount = 0;
async function quizdorPrepare(answersPerSlot) {
  const gens = Math.ceil(answersPerSlot / (QUESTIONS_PER_GAME * cfg.playersPerGame)) + 1;
  ++prepareCount;
  for (const slot of slots) {
    for (const l of slot.listeners) l.close();
    slot.listeners = [];
    slot.chain = new Array(gens);
  }
  await parallel(slots.length * gens, 16, async (i) => {
    const slot = slots[i % slots.length];
    const gen = Math.floor(i / slots.length);
    const category = `b${cfg.worker}-${slot.id}-${prepareCount}-${gen}`;
    const questions = questionSet(category);
    for (let seat = 0; seat < cfg.playersPerGame; ++seat) {
      const reply = await call("/functions/createGame", slot.tokens[seat], {
        data: {
          playerId: slot.players[seat],
          playerName: `Bench ${seat}`,
          categoryName: category,
          language: "ro",
          questions,
        },
      });
      if (reply.status !== 200) throw new Error(`createGame answered ${reply.status}: ${reply.body}`);
      slot.chain[gen] = JSON.parse(reply.body).result;
    }
  });
  for (const slot of slots) {
    Object.assign(slot, { gen: 0, question: -1, open: false, ended: false, live: true, pending: [] });
    slot.sent = new Array(cfg.playersPerGame).fill(false);
  }
  let opened = 0;
  const total = slots.length * cfg.listenersPerGame;
  await new Promise((resolve, reject) => {
    for (const slot of slots) {
      for (let i = 0; i < cfg.listenersPerGame; ++i) {
        slot.listeners.push(quizdorListener(slot, i, () => {
          if (++opened === total) resolve();
        }, reject));
      }
    }
  });
}

function quizdorView(slot, doc) {
  const players = doc.players || {};
  return {
    emote: doc.emote,
    current: typeof doc.current === "number" ? doc.current : -1,
    open: doc.open === true,
    ended: doc.ended === true,
    answered: slot.players.map((id) => players[id]?.answered === true),
  };
}

function quizdorListener(slot, index, onFirst, failOpening) {
  // Before its first event a failure fails the step's preparation; later ones (a
  // stream the server closed, a refused move to the next game) go into the figures.
  const onError = (e) => {
    if (!listener.reported) failOpening(e);
    else if (stats) {
      ++stats.streamErrors;
      if (stats.errors.length < 3) stats.errors.push(`stream: ${e.message || e}`);
    }
  };
  const listener = { index, gen: 0, req: null, doc: null, reported: false, close() {} };
  const open = (gen) => {
    listener.gen = gen;
    listener.doc = null;
    const token = slot.tokens[index % cfg.playersPerGame];
    const req = http.request({
      host: cfg.host,
      port: cfg.port,
      path: `/db/games/${slot.chain[gen]}`,
      headers: { Accept: "text/event-stream", Authorization: `Bearer ${token}` },
      agent: false,
    });
    listener.req = req;
    let closing = false;
    listener.close = () => {
      closing = true;
      req.destroy();
    };
    req.on("error", (e) => {
      if (!closing) onError(e);
    });
    req.on("response", (res) => {
      if (res.statusCode !== 200) {
        onError(new Error(`stream answered ${res.statusCode}`));
        return;
      }
      res.setEncoding("utf8");
      res.on("end", () => {
        if (!closing) onError(new Error("the server ended the stream"));
      });
      let buffer = "";
      let first = true;
      res.on("data", (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let event = "message";
          let data = "";
          for (const line of block.split("\n")) {
            if (line.startsWith("event:")) event = line.slice(6).trim();
            else if (line.startsWith("data:")) data += line.slice(5).trimStart();
          }
          if (event !== "put" && event !== "patch") continue;
          const t = now();
          const message = JSON.parse(data);
          if (message.path !== "/" || !message.data) continue;
          if (event === "put" || !listener.doc) listener.doc = message.data;
          else Object.assign(listener.doc, message.data);
          const opening = first; // the stream's opening snapshot, not a change
          if (first) {
            first = false;
            if (!listener.reported) {
              listener.reported = true;
              onFirst();
            }
          }
          const view = quizdorView(slot, listener.doc);
          const key = `${view.emote}/${view.current}/${view.open}/${view.ended}/${view.answered}`;
          // A stream's opening snapshot counts too: in a step, that is a listener
          // moving to its slot's next game.
          if (stats && t >= stats.windowStart && t < stats.windowEnd) {
            ++stats.events;
            stats.eventBytes += data.length;
            if (key === listener.key) ++stats.repeats;
          }
          listener.key = key;
          // How long the server takes to open the next question after a close
          // (reveal pause 0), as the game's first listener sees it.
          if (index === 0 && !opening) {
            if (!view.open && !view.ended && listener.closedAt === undefined) listener.closedAt = t;
            else if (view.open && listener.closedAt !== undefined) {
              if (stats && t >= stats.windowStart && t < stats.windowEnd) stats.reopenMs.push(t - listener.closedAt);
              listener.closedAt = undefined;
            }
          }
          onListenerView(slot, listener, view, t);
          if (view.ended) {
            // The game is over: follow the slot to its next game.
            if (slot.gen === listener.gen) {
              if (slot.gen + 1 >= slot.chain.length) {
                slot.live = false;
                if (stats) ++stats.chainEnd;
              } else {
                Object.assign(slot, { gen: slot.gen + 1, question: -1, open: false, ended: false });
                slot.sent.fill(false);
              }
            }
            closing = true;
            req.destroy();
            if (listener.gen + 1 < slot.chain.length) open(listener.gen + 1);
            return;
          }
        }
      });
    });
    req.end();
  };
  open(0);
  return listener;
}

function quizdorSend(slot, seat, a) {
  const body = {
    data: {
      playerId: slot.players[seat],
      answerLetter: "ABCD"[a.question % 4],
      emote: a.emote,
      gameId: slot.chain[a.gen],
      question: a.question,
    },
  };
  call("/functions/sendAnswer", slot.tokens[seat], body).then(
    (reply) => {
      if (!stats) return;
      if (reply.status === 200) {
        if (a.inWindow) ++stats.acceptedInWindow;
        return;
      }
      ++stats.refused;
      stats.refusedStatus[reply.status] = (stats.refusedStatus[reply.status] || 0) + 1;
      if (stats.errors.length < 3) stats.errors.push(`${reply.status} ${reply.body.slice(0, 160)}`);
      dropPending(slot, a.emote);
    },
    (e) => {
      if (!stats) return;
      ++stats.refused;
      if (stats.errors.length < 3) stats.errors.push(String(e));
      dropPending(slot, a.emote);
    },
  );
}

// ---------------------------------------------------------------- colyseus adapter

async function colyseusInit() {
  const endpoint = `ws://${cfg.host}:${cfg.port}`;
  await parallel(slots.length, 8, async (s) => {
    const slot = slots[s];
    const client = new ColyseusClient(endpoint);
    const rooms = [];
    rooms.push(await client.create("quiz"));
    // Players first and in order: the room seats its first clients.
    for (let i = 1; i < cfg.playersPerGame; ++i) rooms.push(await client.joinById(rooms[0].roomId));
    const rest = [];
    for (let i = cfg.playersPerGame; i < cfg.listenersPerGame; ++i) rest.push(client.joinById(rooms[0].roomId));
    rooms.push(...(await Promise.all(rest)));
    slot.rooms = rooms;
    slot.sessions = rooms.slice(0, cfg.playersPerGame).map((r) => r.sessionId);
    Object.assign(slot, { gen: 0, question: -1, open: false, ended: false, live: true, pending: [] });
    slot.sent = new Array(cfg.playersPerGame).fill(false);
    slot.listeners = rooms.map((room, index) => {
      const listener = { index, gen: 0, game: undefined };
      room.onStateChange((state) => {
        const t = now();
        if (stats && t >= stats.windowStart && t < stats.windowEnd) ++stats.events;
        // A room starts its next game in place: a new game id is the next generation.
        if (state.id !== listener.game) {
          if (listener.game !== undefined) ++listener.gen;
          listener.game = state.id;
        }
        const view = {
          emote: state.emote,
          current: state.started ? state.current : -1,
          open: state.open,
          ended: state.ended,
          answered: slot.sessions.map((id) => state.players.get(id)?.answered === true),
        };
        if (listener.gen > slot.gen) {
          // The first listener to see the room's next game moves the sender to it.
          Object.assign(slot, { gen: listener.gen, question: -1, open: false, ended: false });
          slot.sent.fill(false);
        }
        onListenerView(slot, listener, view, t);
      });
      return listener;
    });
    for (let seat = 0; seat < cfg.playersPerGame; ++seat) {
      rooms[seat].onMessage("refused", (m) => {
        if (!stats) return;
        ++stats.refused;
        stats.refusedStatus.refused = (stats.refusedStatus.refused || 0) + 1;
        dropPending(slot, m.emote);
      });
    }
  });
}

function colyseusSend(slot, seat, a) {
  slot.rooms[seat].send("answer", { emote: a.emote, question: a.question, letter: "ABCD"[a.question % 4] });
  if (a.inWindow) ++stats.acceptedInWindow; // no reply; refusals arrive as "refused"
}

// ---------------------------------------------------------------- the schedule

// The load runs from `start` through a warm-up and the measured window, then for
// `countMs` more (the sweep counts the server's system calls there, away from the
// window's CPU figure); the deliveries of answers due in the window count, as late as
// the drain after the load lets them.
function run({ start, warmupMs, windowMs, countMs = 0, drainMs, rate }) {
  stats = freshStats();
  stats.windowStart = start + warmupMs;
  stats.windowEnd = stats.windowStart + windowMs;
  const loadEnd = stats.windowEnd + countMs;
  const interval = 1000 / rate;
  const send = cfg.target === "quizdor" ? quizdorSend : colyseusSend;
  let due = start;
  let rr = 0;
  let cpuStart = null;
  return new Promise((resolve) => {
    const tick = () => {
      const t = now();
      if (cpuStart === null && t >= stats.windowStart) cpuStart = process.cpuUsage();
      while (due <= t && due < loadEnd) {
        let slot = null;
        let seat = -1;
        for (let n = 0; n < slots.length; ++n) {
          const candidate = slots[(rr + n) % slots.length];
          seat = ready(candidate);
          if (seat >= 0) {
            slot = candidate;
            rr = (rr + n + 1) % slots.length;
            break;
          }
        }
        if (!slot) {
          ++stats.stalls;
          break; // stays due; retried on the next tick, its latency still counts from `due`
        }
        slot.sent[seat] = true;
        const a = {
          emote: cfg.worker * 100000000 + (++emoteCounter % 100000000),
          question: slot.question,
          seat,
          gen: slot.gen,
          due,
          mask: 0,
          inWindow: due >= stats.windowStart && due < stats.windowEnd,
        };
        if (t >= stats.windowStart && t < stats.windowEnd) ++stats.sentDuringWindow;
        else if (t >= stats.windowEnd) ++stats.sentDuringCount;
        if (a.inWindow) {
          ++stats.sentInWindow;
          stats.lagMs.push(t - due);
        }
        slot.pending.push(a);
        send(slot, seat, a);
        due += interval;
      }
      if (t >= stats.windowEnd && stats.clientCpu === undefined) {
        const cpu = process.cpuUsage(cpuStart || undefined);
        stats.clientCpu = (cpu.user + cpu.system) / 1000 / windowMs;
      }
      if (t < loadEnd) {
        setTimeout(tick, 1);
        return;
      }
      setTimeout(() => {
        // Deliveries still missing after the drain: answers of the window whose
        // change did not reach every listener.
        let missing = 0;
        for (const slot of slots) {
          for (const a of slot.pending) {
            if (!a.inWindow) continue;
            for (let i = 0; i < cfg.listenersPerGame; ++i) if (!(a.mask & (1 << i))) ++missing;
          }
          slot.pending = slot.pending.filter((a) => !a.inWindow);
        }
        stats.missing = missing;
        const lag = stats.lagMs.sort((x, y) => x - y);
        stats.lagP99 = lag.length ? lag[Math.floor(0.99 * (lag.length - 1))] : 0;
        stats.lagMax = lag.length ? lag[lag.length - 1] : 0;
        delete stats.lagMs;
        const out = stats;
        stats = null;
        resolve(out);
      }, drainMs);
    };
    setTimeout(tick, Math.max(0, start - now()));
  });
}

// ---------------------------------------------------------------- IPC

process.on("message", async (m) => {
  try {
    if (m.cmd === "init") {
      cfg = m;
      slots = m.slots.map((id) => ({ id, players: [], tokens: [], listeners: [], pending: [], sent: [] }));
      if (cfg.target === "quizdor") await quizdorInit();
      else await colyseusInit();
      process.send({ ok: true });
    } else if (m.cmd === "prepare") {
      if (cfg.target === "quizdor") await quizdorPrepare(m.answersPerSlot);
      else for (const slot of slots) slot.pending = [];
      process.send({ ok: true });
    } else if (m.cmd === "run") {
      process.send({ ok: true, result: await run(m) });
    } else if (m.cmd === "exit") {
      process.exit(0);
    }
  } catch (e) {
    process.send({ ok: false, error: String(e && e.stack ? e.stack : e) });
  }
});
