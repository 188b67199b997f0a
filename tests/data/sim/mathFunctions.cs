// Vectors
echo("add " @ VectorAdd("1 2 3", "4 5 6"));
echo("add short " @ VectorAdd("1", "1 1 1"));
echo("sub " @ VectorSub("1 2 3", "4 5 6"));
echo("scale " @ VectorScale("1 -2 3", "0.5"));
echo("normalize " @ VectorNormalize("3 0 4"));
echo("normalize zero " @ VectorNormalize("0 0 0"));
echo("dot " @ VectorDot("1 2 3", "4 5 6"));
echo("cross " @ VectorCross("1 0 0", "0 1 0"));
echo("dist " @ VectorDist("1 1 1", "4 5 1"));
echo("len " @ VectorLen("3 4 0"));
echo("len empty " @ VectorLen(""));
echo("basis " @ VectorOrthoBasis("0 0 1 0"));

// Matrices and transforms
echo("create " @ MatrixCreate("1 2 3", "0 0 1 180"));
echo("create short " @ MatrixCreate("1", "0 0 1"));
echo("euler zero " @ MatrixCreateFromEuler("0 0 0"));
%t = MatrixCreate("0 0 0", "0 0 1 90");
echo("mulvector rotated " @ (VectorLen(VectorSub(MatrixMulVector(%t, "1 0 0"), "0 -1 0")) < 0.0001));
echo("multiply rotations " @ MatrixMultiply(%t, %t));
echo("mulpoint " @ MatrixMulPoint("10 20 30 0 0 1 0", "1 2 3"));
echo("mulvector no translation " @ MatrixMulVector("10 20 30 0 0 1 0", "1 2 3"));
echo("multiply " @ MatrixMultiply("1 2 3 0 0 1 0", "4 5 6 0 0 1 0"));
echo("box center " @ getBoxCenter("-2 0 2 4 2 6"));

// Random numbers
setRandomSeed(1234);
%first = getRandom(5, 2);
setRandomSeed(1234);
echo("repeatable " @ (getRandom(5, 2) == %first));
%ok = true;
for (%i = 0; %i < 200; %i++) {
   %r = getRandom(5, 2);
   if (%r < 2 || %r > 5 || %r != mFloor(%r))
      %ok = false;
   %r = getRandom(3);
   if (%r < 0 || %r > 3)
      %ok = false;
   %r = getRandom(-3);
   if (%r < -3 || %r > 0)
      %ok = false;
   %r = getRandom();
   if (%r < 0 || %r >= 1)
      %ok = false;
   %r = getRandom(-2147483648, 2147483647);
}
echo("ranges " @ %ok);
setRandomSeed(99);
getRandom();
echo("seed moves " @ (getRandomSeed() != 99));

// Roots
echo("quadratic " @ mSolveQuadratic(1, -3, 2));
echo("quadratic none " @ mSolveQuadratic(1, 0, 1));
echo("cubic " @ mSolveCubic(1, -6, 11, -6));
echo("quartic " @ mSolveQuartic(1, 0, 0, 0, -16));

// Scalars
echo("floor " @ mFloor(-1.5) @ " ceil " @ mCeil(-1.5));
echo("length 2 " @ mFloatLength(3.14159, 2));
echo("length 12 " @ mFloatLength(3.14159, 12));
echo("length -1 " @ mFloatLength(2.5, -1));
echo("length 0 " @ mFloatLength(2.4, 0));
echo("abs " @ mAbs(-2.5) @ " sqrt " @ mSqrt(16) @ " log " @ mLog(1));
echo("sin " @ mSin(0) @ " cos " @ mCos(0) @ " tan " @ mTan(0));
echo("asin " @ mAsin(1) @ " acos " @ mAcos(1));
echo("pow " @ mPow(2, 10) @ " atan " @ mAtan(1, 0));
echo("deg " @ mRadToDeg(3.14159265) @ " rad " @ mDegToRad(180));
