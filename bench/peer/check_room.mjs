// Before `make bench-peer` measures anything: plays one whole game and the start of the
// next against the Colyseus room (room_server.mjs) and checks that its state follows
// the game's rules, as the quizdor node does (server/game_rules.cpp): only opened
// questions in the record, the right letter joining a question when it closes, the
// letters going into the answer arrays, +1 for a right letter, refusals of a second
// answer and of a stale question number, the winner at the end and a fresh game after.
// Exits non-zero, naming what differs, when the room does not.
import { spawn } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Client } from "@colyseus/sdk";

const here = path.dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const failures = [];
const expect = (ok, what) => {
  if (!ok) failures.push(what);
};

const port = await new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, "127.0.0.1", () => {
    const p = s.address().port;
    s.close(() => resolve(p));
  });
});
const server = spawn(process.execPath, [path.join(here, "room_server.mjs")], {
  env: { ...process.env, PORT: String(port), PLAYERS: "2", PATCH_RATE: "immediate", PING_MS: "0" },
  stdio: ["ignore", "pipe", "inherit"],
});
await new Promise((resolve, reject) => {
  server.stdout.once("data", resolve);
  server.on("exit", (code) => reject(new Error(`room_server.mjs exited with ${code}`)));
});

try {
  const client = new Client(`ws://127.0.0.1:${port}`);
  const a = await client.create("quiz");
  const b = await client.joinById(a.roomId);
  const listener = await client.joinById(a.roomId);
  const refusals = [];
  a.onMessage("refused", (m) => refusals.push(m.emote));
  b.onMessage("refused", (m) => refusals.push(m.emote));
  const seen = []; // the listener's state after each patch
  listener.onStateChange((s) => seen.push(s.toJSON()));
  await sleep(200);
  const state = () => listener.state.toJSON();
  const [ida, idb] = [a.sessionId, b.sessionId];

  let s = state();
  expect(s.started && s.open && s.current === 0, "the game opens question 0 once both players sit");
  expect(s.questions.length === 1 && s.questions[0].correctAnswer === "", "only the open question, without its letter");
  expect(!(listener.sessionId in s.players), "the third client is a listener, not a player");

  // A plays the right letter of each question, B always "B" (right every 4th time).
  let emote = 0;
  for (let q = 0; q < 20; ++q) {
    a.send("answer", { emote: ++emote, question: q, letter: "ABCD"[q % 4] });
    await sleep(15);
    if (q === 3) {
      a.send("answer", { emote: 1000, question: q, letter: "A" }); // a second answer
      b.send("answer", { emote: 1001, question: q - 1, letter: "A" }); // a closed question
      await sleep(15);
    }
    s = state();
    expect(s.players[ida].answered && !s.players[idb].answered && s.open, `q${q}: one answer, still open`);
    expect(s.emote === emote && s.emotePlayer === ida, `q${q}: the emote and its player`);
    b.send("answer", { emote: ++emote, question: q, letter: "B" });
    await sleep(15);
    // The last close is the end's own patch; the fresh game follows it at once.
    s = q < 19 ? state() : seen.find((x) => x.ended) || state();
    expect(s.questions[q]?.correctAnswer === "ABCD"[q % 4], `q${q}: the closed question carries its right letter`);
    expect(s.players[ida].answers.length === q + 1 && s.players[ida].answers[q] === "ABCD"[q % 4], `q${q}: A's answer array`);
    expect(s.players[idb].answers[q] === "B", `q${q}: B's answer array`);
    expect(s.players[ida].score === q + 1, `q${q}: A's score`);
    if (q < 19) {
      expect(s.current === q + 1 && s.open && s.questions.length === q + 2, `q${q}: the next question opens`);
      expect(s.questions[q + 1].correctAnswer === "", `q${q}: the next question's letter held back`);
    }
  }
  expect(refusals.includes(1000) && refusals.includes(1001), "a second answer and a stale question are refused");
  const end = seen.find((x) => x.ended);
  expect(end?.players[idb].score === 5, "B's score: right on every 4th question");
  expect(end && end.winner === ida && end.questions.length === 20, "the game ends after 20 questions, A the winner");
  await sleep(50);
  s = state();
  expect(!s.ended && s.id !== end?.id && s.current === 0 && s.open, "a fresh game follows the end");
  expect(s.questions.length === 1 && s.players[ida].score === 0 && s.players[ida].answers.length === 0, "the fresh game starts clean");
  for (const room of [a, b, listener]) room.leave();
} finally {
  server.kill();
}
if (failures.length) {
  console.error(`check_room: the Colyseus room does not follow the game's rules:\n  ${failures.join("\n  ")}`);
  process.exit(1);
}
console.error("# the Colyseus room plays a game by the rules");
process.exit(0);
