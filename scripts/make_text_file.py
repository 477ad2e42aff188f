#!/usr/bin/env python3
"""Writes a deterministic text-like file of a given size (level scripts, dialogue, tables):
words of a made-up vocabulary drawn with a Zipf-like skew, numbers and punctuation, in
lines. A 16 MiB block is generated once and repeated; DEFLATE sees only 32 KiB back, so
the repetition makes the file no easier to compress than fresh text of the same kind."""
import argparse
import random


def make_block(size, seed):
    rng = random.Random(seed)
    letters = "etaoinshrdlucmfwypvbgkjqxz"
    weights = [12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 5.9, 4.2, 4, 2.8, 2.7, 2.4, 2.2, 2, 2, 1.9, 1.5, 1, 0.8, 0.8, 0.2, 0.1, 0.1, 0.1]
    vocabulary = ["".join(rng.choices(letters, weights, k=rng.randint(2, 10))) for _ in range(20000)]
    ranks = [1.0 / (i + 1) for i in range(len(vocabulary))]
    parts = []
    total = 0
    while total < size:
        words = rng.choices(vocabulary, ranks, k=12 + rng.randint(0, 8))
        if rng.random() < 0.3:
            words.append(str(rng.randint(0, 99999)))
        line = " ".join(words) + rng.choice([".", ",", ";", ":", "!", "?"]) + "\n"
        if rng.random() < 0.1:
            line = "  " + line.capitalize()
        parts.append(line)
        total += len(line)
    return "".join(parts).encode("ascii")[:size]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("mebibytes", type=int)
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()
    block = make_block(min(args.mebibytes, 16) << 20, args.seed)
    left = args.mebibytes << 20
    with open(args.path, "wb") as out:
        while left > 0:
            piece = block[:left]
            out.write(piece)
            left -= len(piece)


if __name__ == "__main__":
    main()
