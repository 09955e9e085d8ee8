// `make bench-peer`: quizdor-server and a Colyseus room server under the same
// open-loop load, each pinned to a core of its own, driven by the same client program
// (load_client.mjs, several processes on other cores). For each server and listener
// count it runs the answer rate of the summary (1,000 answers/s) and then higher rates
// step by step until the p99 latency passes the limit (or deliveries go missing), and
// prints the summary table (servers side by side, with ratios) and every step; every
// figure goes to results.json next to this file.
//
// Servers (PEER_SERVERS):
//   quizdor             the store's durable mode (SQLite synchronous=FULL)
//   quizdor-normal      --sync normal (a column of n/a when the server has no such flag)
//   colyseus-ping-off   a patch right after each answer, no WebSocket ping
//   colyseus-ping-on    a patch right after each answer, the ws transport's 3 s ping
//   colyseus-timer      Colyseus's defaults: a patch every 50 ms, the 3 s ping
//
// Environment (defaults in brackets):
//   PEER_SERVERS      quizdor,quizdor-normal,colyseus-ping-off,colyseus-ping-on
//   PEER_LISTENERS    10000     listeners in all (10 a game); a list runs each
//   PEER_RATES        1000,1400,2000,2800,4000,5600,8000,11000,16000
//                     answers/s in all, climbed in order until one is not held
//   PEER_RATES_BELOW  700,500,350,250,100   tried in order when the first rate is not held
//   PEER_TABLE_RATE   1000      the rate whose step the summary reads
//   PEER_SECONDS      3         measured seconds a step, after PEER_WARMUP (1) seconds
//   PEER_TABLE_SECONDS 10       measured seconds of the summary's rate
//   PEER_HOLD_MS      50        the p99 limit of a held rate; colyseus-timer gets its
//                               50 ms patch interval on top
//   PEER_WORKERS      8         client processes
//   PEER_QUIZDOR_CORE 12, PEER_COLYSEUS_CORE 13   the servers' cores
//   PEER_CLIENT_CORES 10-14     the clients' cores (the running server's core left out)
//   PEER_LOCK         a file held with flock(1) while one server is measured (unset: none)
//   PEER_PERF         1         count system calls and fsyncs with perf stat (0: not)
//   (perf counts for as long as the window lasts, right after it, while the same load
//   goes on: so it stays out of the CPU figures, and a 3 s ping falls into it once)
//   PEER_QUIZDOR_BIN  build/default/server/quizdor-server
//   PEER_OUT          results.json here
//   PEER_TABLE        a results.json to print again, measuring nothing
import { spawn, spawnSync, fork } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const env = process.env;
const list = (s) => s.split(",").map((x) => x.trim()).filter(Boolean);
const cores = (s) =>
  list(s).flatMap((part) => {
    const [a, b] = part.split("-").map(Number);
    return b === undefined ? [a] : Array.from({ length: b - a + 1 }, (_, i) => a + i);
  });

// Names of earlier runs' results.json.
const ALIASES = { "colyseus-immediate": "colyseus-ping-off", colyseus: "colyseus-timer" };
const KINDS = ["quizdor", "quizdor-normal", "colyseus-ping-off", "colyseus-ping-on", "colyseus-timer"];

const opt = {
  servers: list(env.PEER_SERVERS || "quizdor,quizdor-normal,colyseus-ping-off,colyseus-ping-on").map(
    (k) => ALIASES[k] || k,
  ),
  listeners: list(env.PEER_LISTENERS || "10000").map(Number),
  rates: list(env.PEER_RATES || "1000,1400,2000,2800,4000,5600,8000,11000,16000").map(Number),
  ratesBelow: list(env.PEER_RATES_BELOW || "700,500,350,250,100").map(Number),
  tableRate: Number(env.PEER_TABLE_RATE || 1000),
  seconds: Number(env.PEER_SECONDS || 3),
  tableSeconds: Number(env.PEER_TABLE_SECONDS || 10),
  warmup: Number(env.PEER_WARMUP || 1),
  holdMs: Number(env.PEER_HOLD_MS || 50),
  workers: Number(env.PEER_WORKERS || 8),
  quizdorCore: Number(env.PEER_QUIZDOR_CORE || 12),
  colyseusCore: Number(env.PEER_COLYSEUS_CORE || 13),
  clientCores: cores(env.PEER_CLIENT_CORES || "10-14"),
  lock: env.PEER_LOCK || "",
  perf: env.PEER_PERF !== "0",
  quizdorBin: env.PEER_QUIZDOR_BIN || path.resolve(here, "../default/server/quizdor-server"),
  out: env.PEER_OUT || path.join(here, "results.json"),
  listenersPerGame: 10,
  playersPerGame: 2, // a quizdor game seats two players; the Colyseus room mirrors it
};
for (const k of opt.servers) if (!KINDS.includes(k)) throw new Error(`PEER_SERVERS: no server "${k}" (${KINDS.join(", ")})`);

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = 100; // USER_HZ on Linux
const isQuizdor = (kind) => kind.startsWith("quizdor");
const serverCore = (kind) => (isQuizdor(kind) ? opt.quizdorCore : opt.colyseusCore);

// ---------------------------------------------------------------- what /proc tells

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticks; // utime + stime, all threads
}
function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) : 0;
}
// Voluntary + non-voluntary context switches of every thread of the process (the
// process's own status file counts its main thread only).
function contextSwitches(pid) {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    let status;
    try {
      status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
    } catch {
      continue; // the thread ended meanwhile
    }
    for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)) total += Number(m[1]);
  }
  return total;
}
// Read and write system calls of the whole process (/proc/PID/io syscr + syscw).
function readWriteCalls(pid) {
  const io = fs.readFileSync(`/proc/${pid}/io`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(io)?.[1] || 0);
  return field("syscr") + field("syscw");
}
function sample(pid) {
  return { t: now(), cpu: cpuSeconds(pid), ctx: contextSwitches(pid), rw: readWriteCalls(pid) };
}

// perf stat over every thread of the process for about `seconds`: system calls, fsync
// and fdatasync calls, context switches. The counting stretch is timed by the command
// perf runs meanwhile, so the counts are read as rates.
const PERF_EVENTS = {
  "raw_syscalls:sys_enter": "syscalls",
  "syscalls:sys_enter_fdatasync": "fdatasync",
  "syscalls:sys_enter_fsync": "fsync",
  "context-switches": "contextSwitches",
};
function perfAvailable() {
  if (!opt.perf) return "PEER_PERF=0";
  const r = spawnSync("perf", ["stat", "-x,", "-e", Object.keys(PERF_EVENTS).join(","), "--", "true"], {
    encoding: "utf8",
  });
  if (r.error) return `perf: ${r.error.message}`;
  if (r.status !== 0) return `perf stat: ${r.stderr.trim().split("\n").pop()}`;
  return null;
}
function perfStat(pid, seconds) {
  const child = spawn(
    "perf",
    ["stat", "-x,", "-e", Object.keys(PERF_EVENTS).join(","), "-p", String(pid), "--",
      "sh", "-c", `date +%s%N; sleep ${seconds}; date +%s%N`],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let out = "";
  let err = "";
  child.stdout.on("data", (c) => (out += c));
  child.stderr.on("data", (c) => (err += c));
  return new Promise((resolve) => {
    child.on("exit", () => {
      const stamps = out.trim().split("\n").map(Number);
      const counted = stamps.length === 2 ? (stamps[1] - stamps[0]) / 1e9 : NaN;
      const perSecond = {};
      for (const line of err.split("\n")) {
        const f = line.split(",");
        const name = PERF_EVENTS[f[2]];
        if (!name) continue;
        // "<not counted>": no thread of the process ran meanwhile.
        perSecond[name] = (f[0].startsWith("<") ? 0 : Number(f[0])) / counted;
      }
      resolve(Number.isFinite(counted) && Object.keys(perSecond).length ? perSecond : null);
    });
  });
}

// ---------------------------------------------------------------- the servers

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child, seconds = 20) {
  const until = Date.now() + seconds * 1000;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`the server exited with ${child.exitCode}`);
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, "127.0.0.1", () => {
        c.destroy();
        resolve(true);
      });
      c.on("error", () => resolve(false));
    });
    if (ok) return;
    await sleep(50);
  }
  throw new Error(`nothing answers on port ${port}`);
}

// Why a server cannot run here, or null.
function unavailable(kind) {
  if (!isQuizdor(kind)) return null;
  if (!fs.existsSync(opt.quizdorBin)) return `no ${opt.quizdorBin}`;
  if (kind === "quizdor-normal") {
    const help = spawnSync(opt.quizdorBin, ["--help"], { encoding: "utf8" }).stdout || "";
    if (!/^\s*--sync\b/m.test(help)) return "quizdor-server has no --sync flag";
  }
  return null;
}

async function startServer(kind, port, folder) {
  const core = String(serverCore(kind));
  let child;
  if (isQuizdor(kind)) {
    child = spawn(
      "taskset",
      [
        "-c", core, opt.quizdorBin,
        "--listen", `127.0.0.1:${port}`,
        "--store", `sqlite:${path.join(folder, "server.db")}`,
        ...(kind === "quizdor-normal" ? ["--sync", "normal"] : []),
        "--threads", "1",
        "--log-level", "warn",
        "--rate-calls-per-token", "0", "--rate-calls-per-address", "0",
        "--rate-registrations-per-address", "0", "--rate-create-games-per-token", "0",
        "--reveal-seconds", "0", "--no-bank",
        // Games are made before a step and may wait for their turn.
        "--question-seconds", "3600",
        "--max-connections", "16000", "--max-streams", "15000",
        // Every simulated player comes from this one address.
        "--max-connections-per-address", "16000", "--max-streams-per-address", "15000",
        "--max-streams-per-token", "15000",
      ],
      // Its log goes to standard error, away from the tables.
      { stdio: ["ignore", 2, 2] },
    );
  } else {
    // A patch right after each answer (patchRate = null, broadcastPatch() in the
    // message handler), as quizdor-server sends each change at once; the ping on or
    // off. colyseus-timer keeps Colyseus's own defaults.
    const settings = {
      "colyseus-ping-off": { PATCH_RATE: "immediate", PING_MS: "0" },
      "colyseus-ping-on": { PATCH_RATE: "immediate", PING_MS: "3000" },
      "colyseus-timer": { PATCH_RATE: "default", PING_MS: "3000" },
    }[kind];
    const childEnv = { ...env, PORT: String(port), PLAYERS: String(opt.playersPerGame), ...settings };
    child = spawn("taskset", ["-c", core, process.execPath, path.join(here, "room_server.mjs")], {
      stdio: ["ignore", "ignore", "inherit"],
      env: childEnv,
    });
  }
  await waitForPort(port, child);
  return child;
}

function startWorkers(count, clientCores) {
  const workers = [];
  for (let w = 0; w < count; ++w) {
    const core = clientCores[w % clientCores.length];
    const child = fork(path.join(here, "load_client.mjs"), [], {
      execPath: "taskset",
      execArgv: ["-c", String(core), process.execPath, "--max-old-space-size=4096"],
      stdio: ["ignore", "inherit", "inherit", "ipc"],
    });
    const waiting = [];
    child.on("message", (m) => waiting.shift()?.(m));
    child.on("exit", (code) => {
      for (const resolve of waiting.splice(0)) resolve({ ok: false, error: `client exited with ${code}` });
    });
    workers.push({
      child,
      ask(message) {
        return new Promise((resolve, reject) => {
          waiting.push((m) => (m.ok ? resolve(m) : reject(new Error(m.error))));
          child.send(message);
        });
      },
    });
  }
  return workers;
}

// flock(1) on PEER_LOCK for as long as the returned release() is not called.
async function takeLock() {
  if (!opt.lock) return async () => {};
  const t0 = Date.now();
  const child = spawn("flock", [opt.lock, "sh", "-c", "echo locked; exec cat"], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    child.stdout.once("data", resolve);
    child.on("exit", (code) => reject(new Error(`flock ${opt.lock} exited with ${code}`)));
  });
  const waited = (Date.now() - t0) / 1000;
  if (waited > 1) console.error(`# waited ${waited.toFixed(0)} s for ${opt.lock}`);
  return async () => {
    child.stdin.end();
    await new Promise((r) => (child.exitCode !== null ? r() : child.on("exit", r)));
  };
}

function percentile(sorted, p) {
  if (!sorted.length) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor(p * (sorted.length - 1) + 0.5))];
}

// ---------------------------------------------------------------- one server

async function measure(kind, listeners, perfMissing) {
  const games = listeners / opt.listenersPerGame;
  const workerCount = Math.min(opt.workers, games);
  const port = await freePort();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quizdor-peer-"));
  const server = await startServer(kind, port, folder);
  const rows = [];
  const clientCores = opt.clientCores.filter((c) => c !== serverCore(kind));
  const workers = startWorkers(workerCount, clientCores.length ? clientCores : opt.clientCores);
  try {
    const rssEmpty = rssKiB(server.pid);
    const t0 = Date.now();
    await Promise.all(
      workers.map((wk, w) => {
        const mine = [];
        for (let g = w; g < games; g += workerCount) mine.push(g);
        return wk.ask({
          cmd: "init",
          target: isQuizdor(kind) ? "quizdor" : "colyseus",
          host: "127.0.0.1",
          port,
          worker: w,
          slots: mine,
          listenersPerGame: opt.listenersPerGame,
          playersPerGame: opt.playersPerGame,
        });
      }),
    );
    console.error(`# ${kind} N=${listeners}: ${games} games set up in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    let rssListeners = null;
    let idleCpu = null;

    const step = async (rate, retry, warmupStep = false) => {
      // The summary's rate gets a longer window: its CPU figures are the ones compared.
      const seconds = rate === opt.tableRate && !warmupStep ? opt.tableSeconds : opt.seconds;
      const countMs = perfMissing ? 0 : (opt.seconds + 0.4) * 1000;
      const stepSeconds = opt.warmup + seconds + countMs / 1000;
      const answersPerSlot = Math.ceil((rate * stepSeconds * 1.2) / games) + 2;
      const t1 = Date.now();
      await Promise.all(workers.map((wk) => wk.ask({ cmd: "prepare", answersPerSlot })));
      const prepareSeconds = (Date.now() - t1) / 1000;
      await sleep(300);
      if (rssListeners === null) {
        rssListeners = rssKiB(server.pid);
        // What the server spends with every listener connected and no answer coming.
        const before = sample(server.pid);
        await sleep(2000);
        idleCpu = (sample(server.pid).cpu - before.cpu) / ((now() - before.t) / 1000);
      }
      const start = now() + 200;
      const windowStart = start + opt.warmup * 1000;
      const windowEnd = windowStart + seconds * 1000;
      let atStart = null;
      let atEnd = null;
      let counted = Promise.resolve(null);
      const timers = [
        setTimeout(() => (atStart = sample(server.pid)), windowStart - now()),
        setTimeout(() => (atEnd = sample(server.pid)), windowEnd - now()),
      ];
      // perf counts after the window, while the same load goes on (it costs the
      // server CPU of its own); it takes a moment to attach, and stops before the
      // load does.
      if (countMs) timers.push(setTimeout(() => (counted = perfStat(server.pid, opt.seconds)), windowEnd - now()));
      const results = await Promise.all(
        workers.map((wk) =>
          wk.ask({
            cmd: "run",
            start,
            warmupMs: opt.warmup * 1000,
            windowMs: seconds * 1000,
            countMs,
            drainMs: 1000,
            rate: (rate * Math.ceil((games - workers.indexOf(wk)) / workerCount)) / games,
          }).then((m) => m.result),
        ),
      );
      timers.forEach(clearTimeout);
      const perf = await counted;
      const rssKiBNow = rssKiB(server.pid);
      const samples = results.flatMap((r) => r.samples).sort((a, b) => a - b);
      const sum = (f) => results.reduce((s, r) => s + f(r), 0);
      const events = sum((r) => r.events);
      const sent = sum((r) => r.sentInWindow);
      const cpu = atEnd.cpu - atStart.cpu;
      const expected = sent * opt.listenersPerGame;
      const missing = sum((r) => r.missing);
      // Answers the server took in the window: those that left in it.
      const answersInWindow = sum((r) => r.sentDuringWindow);
      const perAnswer = (x) => (answersInWindow && x !== null && x !== undefined ? x / answersInWindow : null);
      const answersCounted = sum((r) => r.sentDuringCount);
      const perAnswerPerf = (name) => (perf && answersCounted ? (perf[name] * countMs) / 1000 / answersCounted : null);
      const row = {
        server: kind,
        listeners,
        games,
        rate,
        seconds,
        answersSentPerSecond: answersInWindow / seconds,
        answersDueInWindowSent: sent,
        answersAccepted: sum((r) => r.acceptedInWindow),
        refused: sum((r) => r.refused),
        refusedStatus: results.reduce((acc, r) => {
          for (const [k, v] of Object.entries(r.refusedStatus)) acc[k] = (acc[k] || 0) + v;
          return acc;
        }, {}),
        errors: results.flatMap((r) => r.errors).slice(0, 3),
        eventsPerSecond: events / seconds,
        eventsPerAnswerListener: samples.length ? events / samples.length : null,
        answerDeliveries: samples.length,
        expectedDeliveries: expected,
        missingDeliveries: missing,
        p50Ms: percentile(samples, 0.5),
        p99Ms: percentile(samples, 0.99),
        maxMs: samples.length ? samples[samples.length - 1] : null,
        serverCpuCores: cpu / seconds,
        cpuUsPerEvent: events ? (cpu * 1e6) / events : null,
        cpuUsPerAnswerDelivery: samples.length ? (cpu * 1e6) / samples.length : null,
        contextSwitchesPerAnswer: perAnswer(atEnd.ctx - atStart.ctx),
        readWriteCallsPerAnswer: perAnswer(atEnd.rw - atStart.rw),
        syscallsPerAnswer: perAnswerPerf("syscalls"),
        fsyncsPerAnswer: perf ? perAnswerPerf("fdatasync") + perAnswerPerf("fsync") : null,
        perfContextSwitchesPerAnswer: perAnswerPerf("contextSwitches"),
        holdLimitMs: holdLimit(kind),
        rssMiB: rssKiBNow / 1024,
        rssEmptyMiB: rssEmpty / 1024,
        rssListenersMiB: rssListeners / 1024,
        rssPerListenerKiB: (rssListeners - rssEmpty) / listeners,
        idleCpuCores: idleCpu,
        clientCpuMax: Math.max(...results.map((r) => r.clientCpu)),
        sendLagP99Ms: Math.max(...results.map((r) => r.lagP99)),
        stalls: sum((r) => r.stalls),
        chainEnd: sum((r) => r.chainEnd),
        streamErrors: sum((r) => r.streamErrors),
        repeatEvents: sum((r) => r.repeats),
        ...(() => {
          const gaps = results.flatMap((r) => r.reopenMs).sort((a, b) => a - b);
          return { nextQuestionP50Ms: percentile(gaps, 0.5), nextQuestionP99Ms: percentile(gaps, 0.99) };
        })(),
        eventBytes: events ? sum((r) => r.eventBytes) / events : null,
        prepareSeconds,
        retry,
        warmupStep,
        loadavg: os.loadavg()[0],
      };
      row.held =
        samples.length > 0 &&
        row.p99Ms <= holdLimit(kind) &&
        missing <= 0.001 * expected &&
        row.answersSentPerSecond >= 0.95 * rate &&
        sent >= 0.95 * rate * seconds &&
        row.refused <= 0.01 * sent;
      rows.push(row);
      console.error(
        `# ${kind} N=${listeners} rate=${rate}${warmupStep ? " (warm-up)" : ""}: sent ${row.answersSentPerSecond.toFixed(0)}/s, ` +
          `${row.eventsPerSecond.toFixed(0)} events/s, p50 ${fmt(row.p50Ms)} p99 ${fmt(row.p99Ms)} ` +
          `max ${fmt(row.maxMs)} ms, cpu ${(100 * row.serverCpuCores).toFixed(0)} %, ` +
          `${fmt(row.cpuUsPerAnswerDelivery)} µs/answer·listener, ${fmt(row.cpuUsPerEvent)} µs/event ` +
          `(${row.repeatEvents} repeats), per answer ${fmt(row.contextSwitchesPerAnswer)} cs / ` +
          `${fmt(row.syscallsPerAnswer, 0)} syscalls / ${fmt(row.fsyncsPerAnswer, 2)} fsync, ` +
          `refused ${row.refused}, missing ${missing}, client cpu ≤ ${(100 * row.clientCpuMax).toFixed(0)} %` +
          (row.chainEnd ? `, ${row.chainEnd} slots ran out of prepared games` : "") +
          (row.nextQuestionP50Ms !== null ? `, next question opens p50 ${fmt(row.nextQuestionP50Ms)} p99 ${fmt(row.nextQuestionP99Ms)} ms` : "") +
          `${row.held ? "" : " (not held)"}`,
      );
      if (row.errors.length) console.error(`#   first refusals: ${row.errors.join(" | ")}`);
      return row;
    };
    // A step that is not held runs once more: on a shared machine one stall elsewhere
    // can spoil a 3 s window. Both runs are kept.
    const held = async (rate) => (await step(rate, false)).held || (await step(rate, true)).held;
    // A first step that no figure reads: the setup's garbage and the first growth of
    // the server's tables land there, not in the first measured step.
    await step(opt.rates[0], false, true);
    let any = false;
    for (const rate of opt.rates) {
      if (!(await held(rate))) break;
      any = true;
    }
    if (!any) {
      for (const rate of opt.ratesBelow) if (await held(rate)) break;
    }
  } finally {
    for (const wk of workers) wk.child.kill();
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode !== null ? r() : server.on("exit", r)));
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return rows;
}

const DEFAULT_PATCH_MS = 50;
function holdLimit(kind) {
  return kind === "colyseus-timer" ? opt.holdMs + DEFAULT_PATCH_MS : opt.holdMs;
}

function fmt(x, digits = 1) {
  return x === null || x === undefined || Number.isNaN(x) ? "-" : x.toFixed(digits);
}

// ---------------------------------------------------------------- the tables

const LABELS = {
  quizdor: "quizdor-server (synchronous=FULL)",
  "quizdor-normal": "quizdor-server --sync normal",
  "colyseus-ping-off": "Colyseus, a patch per answer, ping off",
  "colyseus-ping-on": "Colyseus, a patch per answer, ping on",
  "colyseus-timer": "Colyseus defaults (50 ms patches, ping on)",
};

// The figures of one server at one listener count.
function summary(rows, kind, listeners, tableRate) {
  const every = rows.filter((r) => r.server === kind && r.listeners === listeners);
  const mine = every.filter((r) => !r.warmupStep);
  const skipped = mine.find((r) => r.unavailable);
  if (skipped) return { unavailable: skipped.unavailable };
  if (!mine.length) return null;
  const atRate = mine.filter((r) => r.rate === tableRate);
  const at = atRate.find((r) => r.held) || atRate[atRate.length - 1] || null;
  const best = mine.filter((r) => r.held).sort((a, b) => b.rate - a.rate)[0] || null;
  return { at, best, idle: every.find((r) => r.idleCpuCores != null)?.idleCpuCores ?? null };
}

function summaryTable(rows, servers, listeners, tableRate) {
  const s = Object.fromEntries(servers.map((k) => [k, summary(rows, k, listeners, tableRate)]));
  const rate = tableRate.toLocaleString("en-US");
  const figures = [
    { name: `CPU µs per answer reaching one listener, ${rate} answers/s`, get: (x) => x.at?.cpuUsPerAnswerDelivery, d: 1 },
    { name: `CPU µs per event, ${rate} answers/s`, get: (x) => x.at?.cpuUsPerEvent, d: 1 },
    { name: `events per answer and listener, ${rate} answers/s`, get: (x) => x.at?.eventsPerAnswerListener, d: 2 },
    { name: "highest answer rate held at p99 ≤ 50 ms, answers/s", get: (x) => x.best?.rate, d: 0, higherBetter: true },
    { name: `p99 at ${rate} answers/s, ms`, get: (x) => x.at?.p99Ms, d: 1 },
    { name: `RSS at ${rate} answers/s, MB`, get: (x) => x.at?.rssMiB, d: 0 },
    { name: "per answer: context switches", get: (x) => x.at?.contextSwitchesPerAnswer, d: 2 },
    { name: "per answer: system calls", get: (x) => x.at?.syscallsPerAnswer, d: 1 },
    { name: "per answer: fsync + fdatasync", get: (x) => x.at?.fsyncsPerAnswer, d: 2 },
    { name: `server core busy at ${rate} answers/s`, get: (x) => (x.at ? 100 * x.at.serverCpuCores : null), d: 0, unit: " %" },
    { name: "server core busy with the listeners connected, no answers", get: (x) => (x.idle !== null ? 100 * x.idle : null), d: 1, unit: " %" },
  ];
  const ours = servers.filter(isQuizdor);
  const peers = servers.filter((k) => !isQuizdor(k));
  const ratios = ours.flatMap((q) => peers.map((c) => [q, c]));
  const cell = (k, f) => {
    const x = s[k];
    if (!x) return "-";
    if (x.unavailable) return "n/a";
    if (f.higherBetter && !x.best) return "none held";
    const v = f.get(x);
    return v === null || v === undefined ? "-" : `${v.toFixed(f.d)}${f.unit || ""}`;
  };
  const short = { quizdor: "quizdor", "quizdor-normal": "normal", "colyseus-ping-off": "ping off", "colyseus-ping-on": "ping on", "colyseus-timer": "timer" };
  const lines = [];
  lines.push(
    `| figure (${listeners.toLocaleString("en-US")} listeners, games of 10) | ${servers.map((k) => LABELS[k]).join(" | ")} | ` +
      ratios.map(([q, c]) => `${short[q]} / ${short[c]}`).join(" | ") + " |",
  );
  lines.push(`|---|${servers.map(() => "---|").join("")}${ratios.map(() => "---|").join("")}`);
  for (const f of figures) {
    const values = ratios.map(([q, c]) => {
      const a = s[q] && !s[q].unavailable ? f.get(s[q]) : null;
      const b = s[c] && !s[c].unavailable ? f.get(s[c]) : null;
      if (s[q]?.unavailable) return "n/a";
      return a === null || a === undefined || !b ? "-" : (a / b).toFixed(2);
    });
    lines.push(`| ${f.name} | ${servers.map((k) => cell(k, f)).join(" | ")} | ${values.join(" | ")} |`);
  }
  const notes = servers
    .map((k) => [k, s[k]])
    .filter(([, x]) => x && !x.unavailable && x.at && !x.at.held)
    .map(([k]) => `${LABELS[k]} did not hold ${rate} answers/s: its column shows that step.`);
  for (const [k, x] of Object.entries(s)) if (x?.unavailable) notes.push(`${LABELS[k]}: n/a, ${x.unavailable}.`);
  return [...lines, ...(notes.length ? ["", ...notes] : [])].join("\n");
}

function stepTable(rows) {
  const lines = [];
  lines.push(
    "| server | listeners | answers/s | events/s | p50 ms | p99 ms | max ms | server CPU | µs CPU/answer·listener | µs CPU/event | events/answer·listener | cs/answer | syscalls/answer | fsync/answer | RSS MB | client CPU max | send lag p99 ms | held |",
  );
  lines.push("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
  for (const r of rows) {
    if (r.unavailable) continue;
    lines.push(
      `| ${r.server} | ${r.listeners} | ${r.answersSentPerSecond.toFixed(0)} | ${r.eventsPerSecond.toFixed(0)} | ` +
        `${fmt(r.p50Ms)} | ${fmt(r.p99Ms)} | ${fmt(r.maxMs)} | ${(100 * r.serverCpuCores).toFixed(0)} % | ` +
        `${fmt(r.cpuUsPerAnswerDelivery)} | ${fmt(r.cpuUsPerEvent)} | ${fmt(r.eventsPerAnswerListener, 2)} | ` +
        `${fmt(r.contextSwitchesPerAnswer, 2)} | ${fmt(r.syscallsPerAnswer, 1)} | ${fmt(r.fsyncsPerAnswer, 2)} | ` +
        `${r.rssMiB.toFixed(0)} | ${(100 * r.clientCpuMax).toFixed(0)} % | ${fmt(r.sendLagP99Ms)} | ${r.warmupStep ? "warm-up" : r.held ? "yes" : "no"}${r.retry ? " (again)" : ""} |`,
    );
  }
  return lines.join("\n");
}

// ---------------------------------------------------------------- main

let all = [];
let servers = opt.servers;
let counts = opt.listeners;
let tableRate = opt.tableRate;
let meta = {};
if (env.PEER_TABLE) {
  const saved = JSON.parse(fs.readFileSync(env.PEER_TABLE, "utf8"));
  all = saved.rows.map((r) => ({ ...r, server: ALIASES[r.server] || r.server }));
  servers = saved.options.servers.map((k) => ALIASES[k] || k);
  counts = saved.options.listeners;
  tableRate = saved.options.tableRate || 1000;
  meta = saved.meta || {};
} else {
  const perfMissing = perfAvailable();
  if (perfMissing) console.error(`# no system call counts: ${perfMissing}`);
  const version = isQuizdorRun() ? spawnSync(opt.quizdorBin, ["--version"], { encoding: "utf8" }).stdout?.trim() : "";
  meta = {
    started: new Date().toISOString(),
    quizdorVersion: version,
    commit: env.PEER_COMMIT || "",
    serverCommit: env.PEER_SERVER_COMMIT || "",
  };
  for (const n of counts) {
    for (const kind of servers) {
      const why = unavailable(kind);
      if (why) {
        console.error(`# ${kind}: ${why}`);
        all.push({ server: kind, listeners: n, unavailable: why });
        continue;
      }
      const release = await takeLock();
      try {
        all.push(...(await measure(kind, n, perfMissing)));
      } finally {
        await release();
      }
    }
  }
}
function isQuizdorRun() {
  return opt.servers.some(isQuizdor) && fs.existsSync(opt.quizdorBin);
}

const out = [];
const loads = all.filter((r) => r.loadavg !== undefined).map((r) => r.loadavg);
out.push(
  `Run of ${meta.started || "?"}` +
    (meta.commit ? ` at commit ${meta.commit}` : "") +
    (meta.serverCommit ? ` (server/ last changed in ${meta.serverCommit})` : "") +
    (loads.length ? `, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}` : "") +
    ".",
  "",
);
for (const n of counts) {
  out.push(summaryTable(all, servers, n, tableRate), "");
}
out.push("Every step:", "", stepTable(all));
console.log(out.join("\n"));
if (!env.PEER_TABLE) {
  fs.writeFileSync(
    opt.out,
    JSON.stringify({ options: opt, meta, machine: { cpus: os.cpus().length, loadavg: os.loadavg() }, rows: all }, null, 2),
  );
  console.error(`# figures in ${opt.out}`);
}
