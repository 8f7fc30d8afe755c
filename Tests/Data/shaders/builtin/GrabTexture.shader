Shader "_GrabTexture" {
  SubShader {
    Pass {
	   ZWrite Off Cull Off ZTest Always
      SetTexture [_GrabTexture] { combine texture }
    }
  }
}
