// The Colyseus side of `make bench-peer`: one room type, "quiz", whose state is the
// game record a quizdor game node carries for a running match, member for member: the
// game's own fields (id, name, category, the question number, open, deadline, the
// emote...), the players by id with their name, score, answer array, current letter
// and connection, and the questions that have opened (text and four answers; the
// right letter joins a question when it closes). The room keeps the game's 20
// questions with their right letters apart, as the server keeps them behind the node.
//
// The first PLAYERS clients of a room are its players; every client (players too)
// receives the state patches. The "answer" message changes the state as sendAnswer
// does on quizdor-server (server/game_rules.cpp): one answer a player and question;
// once every player answered, the question closes (letters into the answer arrays,
// +1 for the right letter, the right letter into the question) and the next one opens
// at once (reveal pause 0). After the 20th question the game ends with its winner,
// and in the next patch the room starts a fresh game of 20 questions for the same
// players, as the quizdor load moves its listeners to a fresh game. Each open question
// has its deadline timer, as the server's match clock does. Games live in memory
// only; nothing is written to disk.
//
// Environment: PORT (2567), PLAYERS (2), PATCH_RATE ("default": Colyseus's 50 ms
// timer; "immediate": no timer, broadcastPatch() right after each answer; a number:
// that timer in ms), PING_MS (the ws transport's default 3000 ms unless set; 0: off),
// QUESTION_MS (3,600,000, the quizdor bench's --question-seconds 3600).
import crypto from "node:crypto";
import { Room, Server } from "@colyseus/core";
import { schema, t } from "@colyseus/schema";
import { WebSocketTransport } from "@colyseus/ws-transport";

const port = Number(process.env.PORT || 2567);
const playersPerGame = Number(process.env.PLAYERS || 2);
const patchMode = process.env.PATCH_RATE || "default";
const questionMs = Number(process.env.QUESTION_MS || 3600 * 1000);
const questionsPerGame = 20;

const Question = schema(
  {
    id: t.string(),
    categoryName: t.string(),
    questionText: t.string(),
    answerA: t.string(),
    answerB: t.string(),
    answerC: t.string(),
    answerD: t.string(),
    correctAnswer: t.string(), // "" while the question is open
  },
  "Question",
);
const Player = schema(
  {
    name: t.string(),
    score: t.number(),
    answers: t.array("string"),
    joinedAt: t.number(),
    answered: t.boolean(),
    letter: t.string(), // "" for none
    connected: t.boolean(),
    disconnectedAt: t.number(),
  },
  "Player",
);
const Game = schema(
  {
    id: t.string(),
    name: t.string(),
    categoryName: t.string(),
    language: t.string(),
    createdAt: t.number(),
    maxPlayers: t.number(),
    started: t.boolean(),
    ended: t.boolean(),
    emote: t.number(),
    emoteDate: t.number(),
    emotePlayer: t.string(),
    current: t.number(),
    open: t.boolean(),
    openedAt: t.number(),
    deadline: t.number(),
    serverTime: t.number(),
    nextAt: t.number(), // 0 for none
    questionCount: t.number(),
    winner: t.string(), // "" for none or a tie
    players: t.map(Player),
    questions: t.array(Question),
  },
  "Game",
);

// The quizdor load client's question set (load_client.mjs, questionSet), with the id
// the server gives a question: 12 hex digits.
function questionSet(category) {
  const set = [];
  for (let i = 0; i < questionsPerGame; ++i) {
    const q = {
      categoryName: category,
      questionText: `Care este răspunsul la întrebarea de comparație numărul ${i}?`,
      answerA: "Prima variantă",
      answerB: "A doua variantă",
      answerC: "A treia variantă",
      answerD: "A patra variantă",
      correctAnswer: "ABCD"[i % 4],
    };
    q.id = crypto.createHash("sha1").update(`${category}\n${q.questionText}`).digest("hex").slice(0, 12);
    set.push(q);
  }
  return set;
}

class QuizRoom extends Room {
  maxClients = 10;

  onCreate() {
    this.state = new Game();
    this.games = 0;
    this.seats = []; // the players' session ids, in joining order
    this.letters = new Map(); // the open question's letters, not in the state until it closes
    this.deadlineTimer = null;
    if (patchMode === "immediate") this.patchRate = null;
    else if (patchMode !== "default") this.patchRate = Number(patchMode);
    this.startGame(Date.now());

    this.onMessage("answer", (client, message) => {
      if (!this.accept(client.sessionId, message)) {
        client.send("refused", { emote: message.emote });
        return;
      }
      if (patchMode === "immediate") this.broadcastPatch();
    });
  }

  // A fresh game record; its players are seated as they join (all of them again
  // for every game after the first).
  startGame(now) {
    const state = this.state;
    const id = `${this.roomId}-${++this.games}`;
    this.hidden = questionSet(`bench-${id}`);
    Object.assign(state, {
      id,
      name: `bench-${id} - Bench 0`,
      categoryName: `bench-${id}`,
      language: "ro",
      createdAt: now,
      maxPlayers: playersPerGame,
      started: false,
      ended: false,
      emote: 0,
      emoteDate: 0,
      emotePlayer: "",
      current: 0,
      open: false,
      openedAt: 0,
      deadline: 0,
      serverTime: now,
      nextAt: 0,
      questionCount: questionsPerGame,
      winner: "",
    });
    state.questions.clear();
    state.players.forEach((p) => {
      p.score = 0;
      p.answers.clear();
      p.joinedAt = now;
      p.answered = false;
      p.letter = "";
    });
    this.letters.clear();
    if (state.players.size >= playersPerGame) this.begin(now);
  }

  begin(now) {
    this.state.started = true;
    this.openQuestion(0, now);
  }

  openQuestion(number, now) {
    const state = this.state;
    const { correctAnswer, ...shown } = this.hidden[number];
    state.questions.push(new Question({ ...shown, correctAnswer: "" }));
    state.current = number;
    state.open = true;
    state.openedAt = now;
    state.deadline = now + questionMs;
    state.serverTime = now;
    state.nextAt = 0;
    state.players.forEach((p) => {
      p.answered = false;
      p.letter = "";
    });
    this.letters.clear();
    this.deadlineTimer?.clear();
    this.deadlineTimer = this.clock.setTimeout(() => this.onDeadline(number), questionMs);
  }

  onDeadline(number) {
    const state = this.state;
    if (state.ended || !state.open || state.current !== number) return;
    this.closeQuestion(Date.now());
    if (patchMode === "immediate") this.broadcastPatch();
  }

  accept(sessionId, message) {
    const state = this.state;
    const player = state.players.get(sessionId);
    if (!player || state.ended || !state.started || !state.open || player.answered) return false;
    if (message.question !== undefined && message.question !== state.current) return false;
    const letter = String(message.letter);
    if (!["A", "B", "C", "D", "-1"].includes(letter)) return false;
    const now = Date.now();
    if (now > state.deadline) return false;
    this.letters.set(sessionId, letter);
    player.answered = true;
    state.emote = message.emote | 0;
    state.emoteDate = now;
    state.emotePlayer = sessionId;
    state.serverTime = now;
    let everyone = true;
    state.players.forEach((p) => {
      everyone = everyone && p.answered;
    });
    if (everyone) this.closeQuestion(now);
    return true;
  }

  closeQuestion(now) {
    const state = this.state;
    const number = state.current;
    const right = this.hidden[number].correctAnswer;
    state.players.forEach((p, id) => {
      const letter = this.letters.get(id) ?? "";
      p.letter = letter;
      p.answers.push(letter);
      if (letter !== "" && letter !== "-1" && right.includes(letter)) p.score += 1;
    });
    state.questions[number].correctAnswer = right;
    this.letters.clear();
    this.deadlineTimer?.clear();
    this.deadlineTimer = null;
    state.open = false;
    state.serverTime = now;
    if (number + 1 < questionsPerGame) {
      state.nextAt = now; // reveal pause 0: the next question opens at once
      this.openQuestion(number + 1, now);
      return;
    }
    state.ended = true;
    state.nextAt = 0;
    let best = -1;
    let winner = "";
    let tie = false;
    state.players.forEach((p, id) => {
      if (p.score > best) [best, winner, tie] = [p.score, id, false];
      else if (p.score === best) tie = true;
    });
    state.winner = tie ? "" : winner;
    // The end goes out as a patch of its own; the next game comes with the patch
    // after it.
    if (patchMode === "immediate") {
      setImmediate(() => {
        this.startGame(Date.now());
        this.broadcastPatch();
      });
    } else {
      this.clock.setTimeout(() => this.startGame(Date.now()), this.patchRate || 50);
    }
  }

  onJoin(client) {
    const state = this.state;
    if (state.players.size >= playersPerGame) return;
    const now = Date.now();
    const p = new Player();
    Object.assign(p, {
      name: `Bench ${state.players.size}`,
      score: 0,
      joinedAt: now,
      answered: false,
      letter: "",
      connected: true,
      disconnectedAt: now,
    });
    state.players.set(client.sessionId, p);
    this.seats.push(client.sessionId);
    if (state.players.size >= playersPerGame && !state.started) this.begin(now);
  }
}

const transportOptions = {};
if (process.env.PING_MS !== undefined) transportOptions.pingInterval = Number(process.env.PING_MS);
const server = new Server({ transport: new WebSocketTransport(transportOptions), greet: false });
server.define("quiz", QuizRoom);
await server.listen(port, "127.0.0.1");
process.stdout.write(`listening ${port}\n`);
