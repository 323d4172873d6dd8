// Putting the balls into drawing order, farthest first, and drawing each as a pre-drawn sprite
// whose size follows a depth rule.
#pragma once

// Sorts positions 1..44 of depthKey and sortedBall ascending by key, then fills drawOrder.
void SortBallsByDepth();
// Draws the 44 balls into the BackBuffer in drawOrder.
void DrawBalls();

// The sprite number (1..6) for a depth key under a depth span and zoom.
int BallSpriteFor(int depthKey, int depthSpan, int zoom);
